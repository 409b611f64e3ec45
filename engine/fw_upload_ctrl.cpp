#include "engine/fw_upload_ctrl.h"

namespace kivo {

IMPLEMENT_DYNCREATE(CFWUploadCtrl, CObject)

CFWUploadCtrl::CFWUploadCtrl() : m_pSocket(std::make_unique<CNotifySocket>()) {}

CFWUploadCtrl::~CFWUploadCtrl() = default;

}  // namespace kivo
