#pragma once
// The configuration namespace: the one URI every configuration document binds to the prefix
// xpt, and the text of an empty configuration document. The document object declares the
// prefix for XPath selection with this URI; the XmlConfig library loads the empty text when a
// configuration file is missing; the tree binding starts its scratch documents from it.

// The URI bound to the prefix xpt wherever the system declares it.
inline constexpr char16_t kXptNamespaceUri[] = u"urn:quorvel:veyra:xpt";
inline constexpr char kXptNamespaceUriA[] = "urn:quorvel:veyra:xpt";

// An empty configuration document: one empty element config declaring the prefix xpt.
inline constexpr char16_t kEmptyConfigText[] = u"<config xmlns:xpt='urn:quorvel:veyra:xpt'/>";
inline constexpr char kEmptyConfigTextA[] = "<config xmlns:xpt='urn:quorvel:veyra:xpt'/>";

// The XSLT 1.0 namespace name.
inline constexpr char16_t kXslNamespaceUri[] = u"http://www.w3.org/1999/XSL/Transform";
