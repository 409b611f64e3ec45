// The controller object: its members, its socket and its run-time class.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fw_upload_ctrl.h"

namespace kivo {
namespace {

TEST(CFWUploadCtrlTest, StartsWithASocketAndNothingElseHeld) {
    CFWUploadCtrl ctrl;
    EXPECT_NE(ctrl.m_pSocket, nullptr);
    EXPECT_EQ(ctrl.m_pSocket->m_hNotifyWnd, nullptr);
    EXPECT_EQ(ctrl.m_hNotifyWnd, nullptr);
    EXPECT_EQ(ctrl.m_hSetupApi, nullptr);
    EXPECT_EQ(ctrl.m_ovRead.hEvent, nullptr);
    EXPECT_EQ(ctrl.m_ovWrite.hEvent, nullptr);
    EXPECT_EQ(ctrl.m_ovRead.Offset, 0u);
    EXPECT_EQ(ctrl.m_ovWrite.OffsetHigh, 0u);
}

TEST(CFWUploadCtrlTest, MembersAreLaidOutInTheirDeclaredOrder) {
    CFWUploadCtrl ctrl;
    const auto* base = reinterpret_cast<const char*>(&ctrl);
    const auto at = [base](const void* member) { return static_cast<const char*>(member) - base; };
    EXPECT_LT(at(&ctrl.m_hNotifyWnd), at(&ctrl.m_ovRead));
    EXPECT_LT(at(&ctrl.m_ovRead), at(&ctrl.m_ovWrite));
    EXPECT_LT(at(&ctrl.m_ovWrite), at(&ctrl.m_hSetupApi));
    EXPECT_LT(at(&ctrl.m_hSetupApi), at(&ctrl.m_pSocket));
}

TEST(CFWUploadCtrlTest, RegisteredUnderItsNameAndCreatableFromTheRecord) {
    const CRuntimeClass* record = CRuntimeClass::FromName("CFWUploadCtrl");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, RUNTIME_CLASS(CFWUploadCtrl));
    EXPECT_STREQ(record->m_lpszClassName, "CFWUploadCtrl");
    EXPECT_EQ(record->m_nObjectSize, static_cast<int>(sizeof(CFWUploadCtrl)));
    EXPECT_TRUE(record->IsDerivedFrom(RUNTIME_CLASS(CObject)));

    std::unique_ptr<CObject> object = record->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), record);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CObject)));
    auto* ctrl = dynamic_cast<CFWUploadCtrl*>(object.get());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_NE(ctrl->m_pSocket, nullptr);
}

TEST(CFWUploadCtrlTest, UnknownClassNamesAndTheAbstractBaseCreateNothing) {
    EXPECT_EQ(CRuntimeClass::FromName("CNotifySocket"), nullptr);  // has no record of its own
    EXPECT_EQ(CRuntimeClass::FromName("cfwuploadctrl"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(nullptr), nullptr);
    const CRuntimeClass* base = CRuntimeClass::FromName("CObject");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->CreateObject(), nullptr);
    EXPECT_FALSE(base->IsDerivedFrom(RUNTIME_CLASS(CFWUploadCtrl)));
}

}  // namespace
}  // namespace kivo
