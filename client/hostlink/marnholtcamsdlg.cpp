/*
 * Sets up the host search dialog for picking a camera: a constant table binds the control ids, the
 * column string and the search kinds, and the constructor hands it to CHostSearchDlg with the
 * dialog template and the list from FoundCameras().
 */
#include "client/hostlink/marnholtcamsdlg.h"

#include "client/hostlink/camerasearch.h"
#include "client/hostlink/hostlinkresources.h"

namespace {

// Servers with cameras, the cameras below them, into the found-camera list.
constexpr SHostSearchDlgSetup kCameraSearchSetup{
    .user = IDC_HL_USER, .password = IDC_HL_PASSWORD, .search = IDC_HL_SEARCH, .list = IDC_HL_LIST,
    .ok = IDC_HL_OK, .cancel = IDC_HL_CANCEL, .columnString = IDS_HL_CAMERA, .templateButtons = true,
    .serverKinds = kSearchServerKinds, .objectKind = kSearchCameraKind};

}  // namespace

CMarnholtCamsDlg::CMarnholtCamsDlg(QWidget* parent)
    : CHostSearchDlg(HostLinkResources(), HostLinkDialog(IDD_MARNHOLT_CAMS), kCameraSearchSetup, FoundCameras(), parent)
{
}
