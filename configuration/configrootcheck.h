#pragma once
// Private to ptz_config: the document check every CConfigRoot method makes first. A
// successfully constructed object always has a document, so this only guards against misuse.

#include "trace/trace.h"

#define CONFIGROOT_CHECK_DOCUMENT()                                                                     \
    do {                                                                                                \
        if (!m_spDom)                                                                                   \
            return TraceFailureW(TRACE_POS(), "(MSXML2::IXMLDOMDocument2*)m_spDom\n", {}, E_UNEXPECTED); \
    } while (0)
