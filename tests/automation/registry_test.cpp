/*
 * Tests the registry from its file format up to object creation. The first group works on
 * RegistryFile in memory: parsing, writing, look-up and tree deletion. The next works on disk,
 * where ModifyUserFile changes the user's file and RegistryView merges that file with the system
 * ones. The Activation tests write registry text and then call the COM functions that look classes
 * up and load their servers. A global environment points the whole process at a private registry,
 * and the fixtures put a fresh one in its place for each of their tests.
 */
#include "registry_file.h"
#include "registry_scratch.h"
#include "registry_store.h"

#include <velm/com.h>
#include <velm/com_ptr.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using velm::registry::RegistryFile;
using velm::registry::RegistryView;
using velm::registry::Value;
using velm::testing::RegistryScratch;
using velm::testing::WriteFile;

namespace {

// The trailing number belongs to Dword values and is left at 0 for text.
Value Text(std::string text) {
    return {Value::Type::String, std::move(text), 0};
}

TEST(RegistryFile, WritesTheRegedit4LayoutAndReadsItBack) {
    RegistryFile file;
    file.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "",
                  Text("/opt/it's \"here\"\\lib.so"));
    file.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "ThreadingModel",
                  Text("Apartment"));
    // Set after its subkey, yet expected ahead of it: the output is sorted by key path, not by
    // time of creation. The number 0x2a is written as eight lower-case hex digits, 0000002a.
    file.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{X}", "Flags", {Value::Type::Dword, "", 0x2a});
    file.CreateKey("HKEY_CLASSES_ROOT\\CLSID\\{X}\\Programmable");
    const std::string text = file.Serialise();
    EXPECT_EQ(text, "REGEDIT4\n"
                    "\n[HKEY_CLASSES_ROOT\\CLSID\\{X}]\n\"Flags\"=dword:0000002a\n"
                    "\n[HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32]\n"
                    "@=\"/opt/it's \\\"here\\\"\\\\lib.so\"\n\"ThreadingModel\"=\"Apartment\"\n"
                    "\n[HKEY_CLASSES_ROOT\\CLSID\\{X}\\Programmable]\n");
    // Reading the text and writing it again must give the same bytes, so the escapes for quotes
    // and backslashes have to be undone and redone exactly.
    const RegistryFile back = RegistryFile::Parse(text);
    EXPECT_TRUE(back.UnreadableLines().empty());
    EXPECT_EQ(back.Serialise(), text);
    // Keys and value names are found whatever their case, though the file keeps the spelling they
    // were created with.
    ASSERT_NE(back.Find("hkey_classes_root\\clsid\\{x}\\inprocserver32", "threadingmodel"),
              nullptr);
    EXPECT_EQ(back.Find("HKEY_CLASSES_ROOT\\CLSID\\{X}\\InprocServer32", "")->text,
              "/opt/it's \"here\"\\lib.so");
    EXPECT_EQ(back.Subkeys("HKEY_CLASSES_ROOT\\CLSID\\{x}"),
              (std::vector<std::string>{"InprocServer32", "Programmable"}));
}

// One sample text holds readable and unreadable lines side by side. A bad line is skipped and its
// number kept, and reading goes on.
TEST(RegistryFile, SkipsLinesItCannotReadAndRemembersThem) {
    const RegistryFile file = RegistryFile::Parse("REGEDIT4\n"
                                                  "\"orphan\"=\"before any key\"\n"
                                                  "[HKEY_CLASSES_ROOT\\A]\n"
                                                  "@=\"kept\"\n"
                                                  "\"bin\"=hex:00,01\n"
                                                  "\"open\"=\"no end\n"
                                                  "; a comment\n"
                                                  "[-HKEY_CLASSES_ROOT\\B]\n"
                                                  "[HKEY_CLASSES_ROOT\\C\n"
                                                  "\"after\"=\"the bad key line\"\n"
                                                  "[HKEY_CLASSES_ROOT\\D]\r\n"
                                                  "\"n\"=dword:0000000g\n"
                                                  "\"m\"=dword:FFFFFFFF\r\n");
    EXPECT_EQ(file.UnreadableLines(), (std::vector<size_t>{2, 5, 6, 8, 9, 10, 12}));
    EXPECT_EQ(file.Find("HKEY_CLASSES_ROOT\\A", "")->text, "kept");
    // The largest 32-bit number, in capitals and with a carriage return at the end of its line,
    // reads correctly.
    EXPECT_EQ(file.Find("HKEY_CLASSES_ROOT\\D", "m")->number, 0xFFFFFFFFu);
    EXPECT_FALSE(file.HasKey("HKEY_CLASSES_ROOT\\B"));
    EXPECT_FALSE(file.HasKey("HKEY_CLASSES_ROOT\\C"));
    EXPECT_EQ(RegistryFile::Parse("WINDOWS\n[K]\n").UnreadableLines(), std::vector<size_t>{1});
}

// In byte order both '-' and 'B' come before the backslash, so R\A-B and R\AB sort between R\A and
// R\A\B. Deleting must compare whole path parts, and must not stop at the first key outside the
// tree.
TEST(RegistryFile, DeletingATreeKeepsKeysThatOnlyShareAPrefix) {
    RegistryFile file;
    file.CreateKey("R\\A\\B");
    file.CreateKey("R\\A-B");
    file.CreateKey("R\\AB");
    file.SetValue("R\\A", "", Text("x"));
    file.DeleteTree("r\\a");
    EXPECT_FALSE(file.HasKey("R\\A"));
    EXPECT_FALSE(file.HasKey("R\\A\\B"));
    EXPECT_TRUE(file.HasKey("R\\A-B"));
    EXPECT_TRUE(file.HasKey("R\\AB"));
    EXPECT_TRUE(file.HasKey("R")); // implied by its subkeys
}

using Registry = RegistryScratch;

// Adds one key through the full cycle of reading, changing and writing the user file. No error
// text is asked for, hence the null pointer.
HRESULT AddKey(const std::string& key) {
    return velm::registry::ModifyUserFile(
        [&](RegistryFile& file) {
            file.SetValue(key, "", Text("v"));
            return S_OK;
        },
        nullptr);
}

TEST_F(Registry, UserFileComesFromTheEnvironmentOrTheDataHome) {
    EXPECT_EQ(velm::registry::UserFilePath(), user_.string());
    {
        velm::testing::ScopedEnv none("VELM_REGISTRY", "");
        velm::testing::ScopedEnv data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(velm::registry::UserFilePath(), "/data/home/velm/registry.reg");
        // XDG_DATA_HOME is now overridden twice; the objects are destroyed in reverse, so the
        // outer one puts back the real value last. A relative path is passed over and HOME
        // decides.
        velm::testing::ScopedEnv relative("XDG_DATA_HOME", "relative");
        velm::testing::ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(velm::registry::UserFilePath(), "/home/someone/.local/share/velm/registry.reg");
    }
    char* path = nullptr;
    ASSERT_EQ(VelmGetRegistryFile(&path), S_OK);
    EXPECT_EQ(std::string(path), user_.string());
    // The string is allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(path);
}

// For a key present in several files the first file wins: the user's, then each data folder in the
// order listed. Within a folder registry.reg comes before the .reg files of registry.d.
TEST_F(Registry, SystemFilesAreReadInOrderBeneathTheUsersKeys) {
    const auto second = folder_ / "second";
    // The middle entry is not an absolute path and must not show up among the files.
    velm::testing::ScopedEnv dirs("XDG_DATA_DIRS",
                                  system_.string() + ":relative:" + second.string());
    WriteFile(system_ / "velm/registry.reg",
              "REGEDIT4\n[K\\Shared]\n@=\"system\"\n[K\\Sys]\n@=\"one\"\n");
    // b.reg is written before a.reg, so the order expected below can come only from sorting by
    // name.
    WriteFile(system_ / "velm/registry.d/b.reg", "REGEDIT4\n[K\\DropIn]\n@=\"b\"\n");
    WriteFile(system_ / "velm/registry.d/a.reg", "REGEDIT4\n[K\\DropIn]\n@=\"a\"\n");
    WriteFile(system_ / "velm/registry.d/ignored.txt", "REGEDIT4\n[K\\Other]\n@=\"x\"\n");
    WriteFile(second / "velm/registry.reg",
              "REGEDIT4\n[K\\Sys]\n@=\"two\"\n[K\\Late]\n@=\"late\"\n");
    WriteFile(user_, "REGEDIT4\n[K\\Shared]\n@=\"user\"\n");
    EXPECT_EQ(velm::registry::SystemFilePaths(),
              (std::vector<std::string>{(system_ / "velm/registry.reg").string(),
                                        (system_ / "velm/registry.d/a.reg").string(),
                                        (system_ / "velm/registry.d/b.reg").string(),
                                        (second / "velm/registry.reg").string()}));
    const RegistryView view = RegistryView::Load();
    EXPECT_EQ(view.ReadString("K\\Shared"), "user");
    // Sys is in both data folders, and the first one's "one" hides "two"; Late is only in the
    // second and is still found.
    EXPECT_EQ(view.ReadString("K\\Sys"), "one");
    EXPECT_EQ(view.ReadString("K\\DropIn"), "a");
    EXPECT_EQ(view.ReadString("K\\Late"), "late");
    EXPECT_FALSE(view.ReadString("K\\Other"));
}

// The fixture names a path inside a folder that does not exist yet, so the first write has to
// create both. No .tmp file may remain beside the result.
TEST_F(Registry, WritesCreateTheFileAndItsFolder) {
    ASSERT_EQ(AddKey("HKEY_CLASSES_ROOT\\A"), S_OK);
    EXPECT_EQ(UserText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"v\"\n");
    EXPECT_FALSE(std::filesystem::exists(user_.string() + ".tmp"));
}

TEST_F(Registry, AWriteIntoAFileWithAnUnreadableLineFailsNamingItAndChangesNothing) {
    const std::string damaged = "REGEDIT4\n\n[K]\n@=\"ok\"\n\"broken\n";
    WriteFile(user_, damaged);
    std::string error;
    // The callback changes nothing and reports success, so the failure comes from the damaged file
    // alone.
    EXPECT_EQ(velm::registry::ModifyUserFile([](RegistryFile&) { return S_OK; }, &error),
              REGDB_E_READREGDB);
    EXPECT_EQ(error, user_.string() + ":5: this line cannot be read, so the file is left as it is");
    EXPECT_EQ(UserText(), damaged);
    EXPECT_EQ(RegistryView::Load().ReadString("K"), "ok"); // readers still see the rest

    // This variant leaves the same message in the thread's error information, where COM callers
    // look for it.
    velm::registry::ModifyUserFileReporting([](RegistryFile&) { return S_OK; });
    velm::com::ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    velm::com::Bstr description;
    info->GetDescription(description.put());
    EXPECT_NE(description.view().find(u":5: this line"), std::u16string_view::npos);
}

TEST_F(Registry, AFailingChangeLeavesTheFileAsItWas) {
    ASSERT_EQ(AddKey("K\\Before"), S_OK);
    const std::string before = UserText();
    EXPECT_EQ(velm::registry::ModifyUserFile(
                  [](RegistryFile& file) {
                      // The tree is deleted only in the copy in memory. Since the callback then
                      // fails, its result is handed back and the file is not written.
                      file.DeleteTree("K");
                      return E_FAIL;
                  },
                  nullptr),
              E_FAIL);
    EXPECT_EQ(UserText(), before);
}

// Replacing the file at the link's own path would turn the link into a plain file and leave the
// real one unchanged, so the link has to be followed first.
TEST_F(Registry, AWriteThroughASymbolicLinkReplacesTheFileItPointsAt) {
    const auto real = folder_ / "real.reg";
    WriteFile(real, "REGEDIT4\n");
    std::filesystem::create_directories(user_.parent_path());
    std::filesystem::create_symlink(real, user_);
    ASSERT_EQ(AddKey("K\\Linked"), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(user_));
    EXPECT_NE(velm::testing::ReadFile(real).find("[K\\Linked]"), std::string::npos);
}

TEST_F(Registry, ConcurrentWritersKeepEachOthersKeys) {
    // Eight threads add ten keys each. Every AddKey reads and rewrites the whole file, so without
    // a lock around the full cycle one writer would overwrite another's key, and some of the 80
    // would be missing.
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            for (int j = 0; j < 10; ++j)
                AddKey("K\\W" + std::to_string(i) + "_" + std::to_string(j));
        });
    for (auto& w : writers)
        w.join();
    const RegistryView view = RegistryView::Load();
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_TRUE(view.HasKey("K\\W" + std::to_string(i) + "_" + std::to_string(j)));
}

// Adds an initialised COM thread to the private registry. The base class sets the environment
// while it is constructed, which is before SetUp runs.
class Activation : public RegistryScratch {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
    // Replaces the whole user file and supplies the header, so a test passes all its keys in one
    // call.
    void Register(const std::string& body) { WriteFile(user_, "REGEDIT4\n" + body); }
};

constexpr const char* kClass = "{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}";

TEST_F(Activation, ProgIdsFindTheirClassDirectlyOrThroughTheCurrentVersion) {
    Register(std::string("[HKEY_CLASSES_ROOT\\Demo.Thing.2\\CLSID]\n@=\"") + kClass +
             "\"\n"
             "[HKEY_CLASSES_ROOT\\Demo.Thing\\CurVer]\n@=\"Demo.Thing.2\"\n"
             "[HKEY_CLASSES_ROOT\\Demo.Loop\\CurVer]\n@=\"Demo.Loop\"\n"
             "[HKEY_CLASSES_ROOT\\Demo.Bad\\CLSID]\n@=\"not a guid\"\n"
             "[HKEY_CLASSES_ROOT\\CLSID\\" +
             kClass + "\\ProgID]\n@=\"Demo.Thing.2\"\n");
    CLSID expected;
    ASSERT_EQ(CLSIDFromString(u"{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}", &expected), S_OK);
    // The first name has a CLSID key of its own. The second, in lower case, reaches the class by
    // way of CurVer and Demo.Thing.2.
    for (const char16_t* name : {u"Demo.Thing.2", u"demo.thing"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
        EXPECT_EQ(clsid, expected);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Demo.Loop", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Demo.Bad", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Demo.Missing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(expected, &progId), S_OK);
    EXPECT_EQ(std::u16string_view(progId), u"Demo.Thing.2");
    CoTaskMemFree(progId);
    // IID_IDispatch serves as an identifier with no class registered. progId still holds the freed
    // address from above, so the null check proves that a failing call clears it.
    EXPECT_EQ(ProgIDFromCLSID(IID_IDispatch, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

HRESULT Create(const char16_t* clsidText, void** out) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(clsidText, &clsid), S_OK);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, out);
}

// Reading takes the error off the thread, so a later call cannot be judged by an older message.
// With no error pending the result is empty.
std::u16string TakeErrorDescription() {
    velm::com::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK) return u"";
    velm::com::Bstr description;
    info->GetDescription(description.put());
    return std::u16string(description.view());
}

// Each identifier stands for one way to fail: 1 is a missing file, 2 a bare file name, 3 a file
// that is no library, 4 a real library without the COM entry point, and 9 is not registered at
// all.
TEST_F(Activation, ServersThatCannotBeLoadedFailClearly) {
    const auto missing = folder_ / "missing.so";
    const auto notLibrary = folder_ / "text.so";
    WriteFile(notLibrary, "not a shared object");
    Register(
        std::string("[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}"
                    "\\InprocServer32]\n@=\"") +
        missing.string() +
        "\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000002}\\InprocServer32]\n@="
        "\"libc.so.6\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000003}\\InprocServer32]\n@=\"" +
        notLibrary.string() +
        "\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000004}\\InprocServer32]\n@=\"/"
        "lib/x86_64-linux-gnu/libc.so.6\"\n");
    // Starts from a non-null value so that the check for null shows the call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000009}", &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000001}", &out), CO_E_DLLNOTFOUND);
    EXPECT_NE(TakeErrorDescription().find(u"missing.so"), std::u16string::npos);
    // The loader's search path could find libc.so.6, so the refusal has to come from the rule that
    // a server's path is absolute.
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000002}", &out), CO_E_DLLNOTFOUND);
    EXPECT_NE(TakeErrorDescription().find(u"not absolute"), std::u16string::npos);
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000003}", &out), CO_E_DLLNOTFOUND);
    // Discards the message of server 3 so that the next check reads the one left by server 4.
    TakeErrorDescription();
    // Here the library loads, but DllGetClassObject is not in it, which gives a different code
    // from a file that cannot be loaded.
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000004}", &out), CO_E_ERRORINDLL);
    EXPECT_NE(TakeErrorDescription().find(u"DllGetClassObject"), std::u16string::npos);
}

// The key line has no closing bracket and stray bytes follow. Look-ups treat the class as not
// registered and give the usual codes.
TEST_F(Activation, ADamagedRegistryFileOnlyFailsLookUps) {
    Register("[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32\n"
             "@=\"/x\"\n\x01\xFF garbage\n");
    void* out = nullptr;
    EXPECT_EQ(Create(u"{00000000-0000-0000-0000-000000000001}", &out), REGDB_E_CLASSNOTREG);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Anything", &clsid), CO_E_CLASSSTRING);
}

TEST(ActivationWithoutApartment, CreatingNeedsAnInitialisedThread) {
    HRESULT hr = S_OK;
    // A new thread has not called CoInitialize, whatever the test's own thread has done. hr starts
    // as S_OK, so an outcome that was never stored would fail the test, and join makes it readable
    // here.
    std::thread([&] {
        void* out = nullptr;
        hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ICatRegister, &out);
    }).join();
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
}

TEST_F(Activation, TheCategoriesManagerWritesUnderTheClassKey) {
    velm::com::ComPtr<ICatRegister> categories;
    // Nothing has been written to this test's registry, so the class is created without a registry
    // entry of its own.
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatRegister, categories.put_void()),
              S_OK);
    CATID both[] = {CATID_SafeForScripting, CATID_SafeForInitializing};
    // IID_IDispatch is used as a class identifier; it gives the 00020400 key spelled out in base.
    ASSERT_EQ(categories->RegisterClassImplCategories(IID_IDispatch, 2, both), S_OK);
    const std::string base = "HKEY_CLASSES_ROOT\\CLSID\\{00020400-0000-0000-C000-000000000046}"
                             "\\Implemented Categories\\";
    RegistryView view = RegistryView::Load();
    EXPECT_TRUE(view.HasKey(base + "{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
    EXPECT_TRUE(view.HasKey(base + "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
    ASSERT_EQ(categories->UnRegisterClassImplCategories(IID_IDispatch, 2, both), S_OK);
    // Once both categories are gone, the emptied keys above them go as well, leaving just the
    // header.
    EXPECT_EQ(UserText(), "REGEDIT4\n");
    void* out = nullptr;
    // The cast pointer serves only as a non-null outer object, which the factory must refuse since
    // the class cannot be aggregated.
    IUnknown* outer = reinterpret_cast<IUnknown*>(categories.get());
    velm::com::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_StdComponentCategoriesMgr, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.put_void()),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
}

} // namespace

namespace {

// Every test in this process sees an empty private registry unless it makes its own, so none
// reads or writes the registry of the user who runs them.
class PrivateRegistry : public ::testing::Environment {
public:
    // Runs once before the first test, so these are the values the fixtures' ScopedEnv members
    // save and later put back.
    void SetUp() override {
        folder_ = velm::testing::MakeScratchFolder();
        setenv("VELM_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
        setenv("XDG_DATA_DIRS", (folder_ / "system").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

private:
    std::filesystem::path folder_;
};

// The initialiser runs before main, so the environment is in place without a main function of its
// own. GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const gPrivateRegistry =
    ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

} // namespace
