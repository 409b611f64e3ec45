// A small object base with run-time class records: each registered class has
// a record with its name, size, base class and, for dynamic creation, a
// factory that makes an object with the default constructor. Records can be
// looked up by class name.
#pragma once

#include <memory>

class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();  // null unless the class is dynamically creatable
    const CRuntimeClass* m_pBaseClass;

    // A new object of this class, or null when the class cannot be created.
    std::unique_ptr<CObject> CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // The registered record of that name, or null.
    static const CRuntimeClass* FromName(const char* lpszClassName);
};

class CObject {
public:
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
};

namespace object_detail {
// Adds a record to the registry that FromName searches.
struct RuntimeClassRegistration {
    explicit RuntimeClassRegistration(const CRuntimeClass* pClass);
};
}  // namespace object_detail

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class declaration.
#define DECLARE_DYNCREATE(class_name)                              \
public:                                                            \
    static const CRuntimeClass class##class_name;                  \
    const CRuntimeClass* GetRuntimeClass() const override;         \
    static CObject* CreateObject();

// In one source file.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                    \
    CObject* class_name::CreateObject() { return new class_name; }                          \
    const CRuntimeClass class_name::class##class_name = {                                   \
        #class_name, static_cast<int>(sizeof(class_name)), &class_name::CreateObject,       \
        RUNTIME_CLASS(base_class_name)};                                                    \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                              \
        return RUNTIME_CLASS(class_name);                                                   \
    }                                                                                       \
    static const object_detail::RuntimeClassRegistration kRegistration##class_name(        \
        RUNTIME_CLASS(class_name));
