// Message maps: the handler of a control's notification, found along the
// chain of a class's maps. The same for both implementations.
#include "frontend/framework/afxwin.h"

namespace kivo::ui {

// ---- Message maps ----------------------------------------------------------
namespace {
const MessageMapEntry kNoEntries[] = {{0, 0, 0, nullptr, nullptr}};
}  // namespace

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMap root = {nullptr, &kNoEntries[0]};
    return &root;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CCmdTarget::FindEntry(UINT nMessage, UINT nCode, int nID) const {
    for (const MessageMap* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->lpEntries; entry->nMessage != 0; ++entry) {
            if (entry->nMessage != nMessage) continue;
            if (nMessage == WM_SYSCOMMAND) return entry;
            if (entry->nCode == nCode && entry->nID == nID) return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(int nID, UINT nCode) {
    const MessageMapEntry* entry = FindEntry(WM_COMMAND, nCode, nID);
    if (entry == nullptr || entry->pfn == nullptr) return FALSE;
    (this->*(entry->pfn))();
    return TRUE;
}

}  // namespace kivo::ui
