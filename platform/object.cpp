#include "platform/object.h"

#include <cstring>
#include <vector>

namespace {
std::vector<const CRuntimeClass*>& Registry() {
    static std::vector<const CRuntimeClass*> registry;
    return registry;
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)),
                                             nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

std::unique_ptr<CObject> CRuntimeClass::CreateObject() const {
    if (m_pfnCreateObject == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<CObject>(m_pfnCreateObject());
}

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
        if (c == pBaseClass) {
            return true;
        }
    }
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
    if (lpszClassName == nullptr) {
        return nullptr;
    }
    if (std::strcmp(lpszClassName, CObject::classCObject.m_lpszClassName) == 0) {
        return &CObject::classCObject;
    }
    for (const CRuntimeClass* c : Registry()) {
        if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0) {
            return c;
        }
    }
    return nullptr;
}

object_detail::RuntimeClassRegistration::RuntimeClassRegistration(const CRuntimeClass* pClass) {
    Registry().push_back(pClass);
}
