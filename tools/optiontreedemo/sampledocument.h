#pragma once
// The sample document of optiontreedemo: cameras with every kind of item, rules, a change
// script, styles, an appender template, a nested modal edit and a group setting. The
// option-tree tests build their views from it too, so what a demo user meets is tested.

namespace OptionTreeDemo {

// The address's change script points the manual link at the camera. "Pelco" (either Pelco
// protocol, detected) is the display name that another entry's name begins with.
inline constexpr char16_t kSample[] =
    uR"xml(<config displayname="`Camera site" splitter="40%" size="720,520">
  <cams displayname="`Cameras" expand="true" group-edit="cam">
    <cam displayname="name" expand="true" removable="true">
      <name displayname="`Name" type="BSTR" info="`The name operators see in the device list"
            style="../../../styles/name" check_value=".length &gt; 0"
            onerror="../../../messages/emptyname">Gate</name>
      <address displayname="`Address" type="IP" info="`Address of the camera on the network"
               onchange="SetValue('../manual', 'http://' + SelectOne('text()').xml + '/manual.html')">127.0.0.1</address>
      <port displayname="`Port" type="UINT16" min="1" max="65535" info="`TCP port of the camera">80</port>
      <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*"
                info="`Camera protocol">pelco-d</protocol>
      <password displayname="`Password" type="BSTR" password="true"
                info="`Password of the camera's web interface">secret</password>
      <zoom displayname="`Zoom" type="DOUBLE" info="`Zoom factor of the home position">1.5</zoom>
      <speed displayname="`Pan speed" type="INT32" min="1" max="64" step="1" check_value="&lt;= 48"
             info="`Pan speed; above 48 the camera skips">32</speed>
      <enabled displayname="`Enabled" type="bool" info="`Whether the server drives the camera">true</enabled>
      <overlay displayname="`Overlay colour" type="RGBQUAD" info="`Colour of the text overlay">#ffc000</overlay>
      <installed type="SYSTEMTIME" displayname="`Installed"><date>2026-03-14</date><time>09:30:00</time></installed>
      <manual displayname="`Manual" type="URL" summary="."
              info="`Opens the manual in the browser">http://127.0.0.1/manual.html</manual>
      <ptz displayname="`Presets" custom="modal-edit" size="420,260">
        <home displayname="`Home preset" type="INT32" min="0" max="255">1</home>
        <tour displayname="`Tour" type="bool">false</tour>
      </ptz>
    </cam>
    <cam displayname="name" removable="true">
      <name displayname="`Name" type="BSTR" style="../../../styles/name" check_value=".length &gt; 0"
            onerror="../../../messages/emptyname">Yard</name>
      <address displayname="`Address" type="IP"
               onchange="SetValue('../manual', 'http://' + SelectOne('text()').xml + '/manual.html')">127.0.0.2</address>
      <port displayname="`Port" type="UINT16" min="1" max="65535">8080</port>
      <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*">axis</protocol>
      <password displayname="`Password" type="BSTR" password="true"></password>
      <zoom displayname="`Zoom" type="DOUBLE">1</zoom>
      <speed displayname="`Pan speed" type="INT32" min="1" max="64" check_value="&lt;= 48">40</speed>
      <enabled displayname="`Enabled" type="bool">false</enabled>
      <overlay displayname="`Overlay colour" type="RGBQUAD">#00a0ff</overlay>
      <installed type="SYSTEMTIME" displayname="`Installed"><date>2025-11-02</date><time>14:00:00</time></installed>
      <manual displayname="`Manual" type="URL" summary=".">http://127.0.0.2/manual.html</manual>
      <ptz displayname="`Presets" custom="modal-edit" size="420,260">
        <home displayname="`Home preset" type="INT32" min="0" max="255">2</home>
        <tour displayname="`Tour" type="bool">true</tour>
      </ptz>
    </cam>
    <template add=".." displayname="`New camera">
      <cam displayname="name" expand="true" removable="true">
        <name displayname="`Name" type="BSTR" style="../../../styles/name" check_value=".length &gt; 0">New camera</name>
        <address displayname="`Address" type="IP">127.0.0.1</address>
        <port displayname="`Port" type="UINT16" min="1" max="65535">80</port>
        <protocol displayname="`Protocol" type="BSTR" lookup="../../../protocols/*">pelco-d</protocol>
        <enabled displayname="`Enabled" type="bool">true</enabled>
      </cam>
    </template>
  </cams>
  <server displayname="`Server" expand="true">
    <listen displayname="`Listen port" type="UINT16" min="1" max="65535" unique="../*"
            info="`Port the server listens on">2221</listen>
    <datagram displayname="`Datagram port" type="UINT16" min="1" max="65535"
              info="`Port of the client's datagrams">2222</datagram>
    <log displayname="`Log folder" type="BSTR" readonly="true" style="../../styles/fixed"
         info="`Read-only: set by the installation">/var/log/qvveyra</log>
  </server>
  <protocols hidden="true">
    <p type="BSTR" displayname="`Pelco D">pelco-d</p>
    <p type="BSTR" displayname="`Pelco P">pelco-p</p>
    <p type="BSTR" displayname="`Axis HTTP">axis</p>
    <p type="BSTR" displayname="`Pelco">pelco</p>
  </protocols>
  <styles hidden="true">
    <name>
      <LabelBold type="bool">true</LabelBold>
      <LabelBackgroundColor type="RGBQUAD">#d6e4f5</LabelBackgroundColor>
      <TextColor type="RGBQUAD">#1c3f8c</TextColor>
    </name>
    <fixed>
      <LabelTextColor type="RGBQUAD">#505050</LabelTextColor>
      <BackgroundColor type="RGBQUAD">#eeeeee</BackgroundColor>
    </fixed>
  </styles>
  <messages hidden="true"><emptyname>A camera needs a name</emptyname></messages>
</config>)xml";

}   // namespace OptionTreeDemo
