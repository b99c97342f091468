#pragma once
// The wizard tests' loopback hosts: the shared responder and a camera server's reply.

#include <string>

#include "serversearch/engine/tests/loopbackresponder.h"

namespace wizard_test {

using search_test_kit::LoopbackResponder;

// An enumeration reply: one camera server of the given version with a unit and a camera.
inline std::string ServerReply(const std::string& computer, const std::string& machine, const std::string& version)
{
    const std::string kind = "NetMoniker::{0B3EF77D-295D-11D8-823E-0008C7B3416D}:";
    const std::string body = "<host><name>" + computer + "</name><servers><server version=\"" + version +
                             "\"><moniker>" + kind + machine + ":</moniker><description>Video " + machine +
                             "</description><children><child><moniker>" + kind + machine +
                             "-unit:</moniker><description>Unit</description><grandchildren><grandchild><moniker>" +
                             kind + machine + "-cam:</moniker><description>Cam " + machine +
                             "</description></grandchild></grandchildren></child></children></server></servers></host>";
    return "HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n" + body;
}

}   // namespace wizard_test
