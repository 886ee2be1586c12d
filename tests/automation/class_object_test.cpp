/*
 * Checks how clients reach the library's classes: DllGetClassObject gives a factory, and
 * CreateInstance on it gives the object. The tests share one piece of state, the library's
 * process-wide count of references and locks, which they watch through DllCanUnloadNow. A test
 * that leaves an object or a lock behind would therefore upset the unload checks of a later one,
 * so each reference taken is dropped before a test ends.
 */
#include "module_lock.h"
#include "registry_scratch.h"

#include <velm/automation.h>
#include <velm/com_ptr.h>
#include <velm/server.h>

#include <gtest/gtest.h>

using velm::com::ComPtr;

namespace {

TEST(ClassObjects, OnlyTheCreatableClassesHaveOne) {
    // A junk pointer, so that finding null afterwards shows that the failing call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IClassFactory, nullptr), E_POINTER);
    // Real classes that clients get only from other objects, and last an interface id, which names
    // no class at all.
    for (const CLSID* clsid :
         {&CLSID_VMailbox, &CLSID_VHeaderField, &CLSID_VMailboxes, &CLSID_VHeaderFields,
          &CLSID_VMimeEntity, &CLSID_VMimeEntities, &CLSID_VMessages, &IID_IVELMMessage}) {
        EXPECT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(ClassObjects, AClientsReferenceOrALockKeepsTheLibraryLoaded) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IClassFactory, again.put_void()), S_OK);
    EXPECT_EQ(again.get(), factory.get()); // cached
    // The factory is shared, so dropping one of its two references must still count as use.
    again.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ASSERT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IUnknown, factory.put_void()), S_OK);
    // The lock must hold on its own once the factory reference is gone. Since it belongs to the
    // library and not to one reference, a factory fetched later can undo it.
    factory->LockServer(TRUE);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(FALSE);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassObjects, CreateInstanceChecksItsArgumentsAndAggregatesForIUnknownOnly) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_VELMMessage, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);
    IUnknown* outer = factory.get(); // any object stands in for the controller here
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IVMailbox, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // With an outer object, only IUnknown may be asked for: the outer object needs the inner one's
    // own IUnknown to control it, and the same call with IID_IDispatch was refused above.
    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, inner.put_void()), S_OK);
    ComPtr<IVELMMessage> message;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVELMMessage, message.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the objects still live
    message.reset();
    inner.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassObjects, SmtpAndPop3AreMadeWithTheirMainInterfaces) {
    const std::pair<const CLSID*, const IID*> classes[] = {{&CLSID_VELMSmtp, &IID_IVELMSmtp},
                                                           {&CLSID_VELMPop3, &IID_IVELMPop3}};
    for (const auto& [clsid, iid] : classes) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, factory.put_void()), S_OK);
        // Object and factory both end with the loop body, so the check after the loop expects
        // nothing left in use.
        ComPtr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, *iid, object.put_void()), S_OK);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassObjects, TheTypeLibraryIsExportedForLoading) {
    const VelmTypeLibDesc* lib = VelmGetTypeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->guid, LIBID_VXEmlLib);
    // A fixed count: adding a type to the library or removing one means changing this number too.
    EXPECT_EQ(lib->typeCount, 33);
}

} // namespace
