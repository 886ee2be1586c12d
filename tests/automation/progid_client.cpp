// A client that knows only ProgIDs: it links the automation runtime alone, never libvelm.so,
// registers the library with the velm command into a private registry, and creates, calls and
// releases objects the way an application would.
#include <velm/automation.h>
#include <velm/com.h>
#include <velm/com_ptr.h>
#include <velm/connection.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves the declaration of environ to the program; RunVelm hands it to the child so that
// variables set with setenv reach the command.
extern char** environ;

using velm::com::Bstr;
using velm::com::ComPtr;
using velm::com::Variant;

namespace {

// Streams to the end of input instead of asking for a size first, which also suits /proc files,
// whose reported size is 0. A file that cannot be opened gives an empty string, so callers that
// compare two reads must first check that there is some content.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the velm command and waits for it. The result is its exit status, or -1 when it could not
// be started or was ended by a signal, so a crash cannot pass for status 0 or 1. The vector is
// taken by value because the program name is put in front and argv needs writable characters.
int RunVelm(std::vector<std::string> args) {
    args.insert(args.begin(), VELM_COMMAND);
    std::vector<char*> argv;
    // The pointers are collected only after the insertion above, since inserting moves the strings
    // and would leave earlier pointers dangling.
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn takes the path as it is, without a PATH search. Passing environ makes the child
    // use the private registry named by VELM_REGISTRY.
    if (posix_spawn(&pid, VELM_COMMAND, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Searches this process's memory map. The leading slash and the full file name matter: a copy
// called libvelm-copy.so does not match.
bool LibraryLoaded() {
    const std::string maps = ReadFile("/proc/self/maps");
    return maps.find("/libvelm.so") != std::string::npos;
}

// The tests of this suite share one folder and one registry file, so what one test registers is
// still there for the next. Tests that need the registration therefore run the command themselves
// first.
class ByProgId : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velm-client-XXXXXX").string();
        // mkdtemp replaces the X characters inside pattern, so the folder's name can be taken only
        // after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        registry_ = folder_ / "registry.reg";
        // Set before any test initialises COM or starts the command, so both this process and its
        // children use the same file.
        setenv("VELM_REGISTRY", registry_.c_str(), 1);
        // This folder is never created, so no system registry file can add keys to those under
        // test.
        setenv("XDG_DATA_DIRS", (folder_ / "none").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    // SUCCEEDED also accepts S_FALSE, which CoInitialize returns on a thread that is already
    // initialised; that call too has to be balanced by CoUninitialize.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    static inline std::filesystem::path folder_, registry_;
};

TEST_F(ByProgId, RegisteringTwiceLeavesOneSetOfKeys) {
    ASSERT_EQ(RunVelm({"register"}), 0);
    const std::string once = ReadFile(registry_);
    // Guards the comparison below: if the command wrote nothing, both reads would be empty and
    // equal.
    ASSERT_NE(once.find("\"VOVIdIruz.VELMMessage.20\""), std::string::npos);
    ASSERT_EQ(RunVelm({"register"}), 0);
    EXPECT_EQ(ReadFile(registry_), once);
    ASSERT_EQ(RunVelm({"registry"}), 0);
}

// Follows one message object from ProgID to release, calling the same method through IDispatch and
// through its typed interface. It needs a process in which libvelm.so is not mapped yet, so a test
// that creates an object in the same process should not be placed before it.
TEST_F(ByProgId, AnObjectIsMadeCalledByNameAndThroughItsTableAndReleased) {
    ASSERT_EQ(RunVelm({"register"}), 0);
    // Shows that registering happened wholly in the child process; the library is first mapped by
    // CoCreateInstance below.
    ASSERT_FALSE(LibraryLoaded());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"VOVIdIruz.VELMMessage", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VELMMessage);
    ComPtr<IDispatch> message;
    ASSERT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, message.put_void()),
        S_OK);
    EXPECT_TRUE(LibraryLoaded());

    // By name: EnableMethodErrors = True, then LoadMessage of a missing file.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"enablemethoderrors"),
                        const_cast<LPOLESTR>(u"LoadMessage")};
    DISPID ids[2];
    // The two names are looked up in separate calls because GetIDsOfNames takes the first name as
    // the member and any further ones as that member's parameters. The lower-case spelling also
    // checks that case is ignored.
    ASSERT_EQ(message->GetIDsOfNames(IID_NULL, names, 1, 0, &ids[0]), S_OK);
    ASSERT_EQ(message->GetIDsOfNames(IID_NULL, names + 1, 1, 0, &ids[1]), S_OK);
    VARIANT flag;
    VariantInit(&flag);
    flag.vt = VT_BOOL;
    flag.boolVal = VARIANT_TRUE;
    // A property put must pass its new value as an argument named DISPID_PROPERTYPUT, which is why
    // putParams counts one argument and one named argument.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams{&flag, &put, 1, 1};
    ASSERT_EQ(message->Invoke(ids[0], IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr,
                              nullptr, nullptr),
              S_OK);
    // The Variant owns the string. callParams only points at it, and it is used again for the
    // typed call and the last Invoke, so it has to outlive them all.
    Variant path;
    path.vt = VT_BSTR;
    path.bstrVal = SysAllocString(u"/nonexistent/message.eml");
    DISPPARAMS callParams{&path, nullptr, 1, 0};
    Variant result;
    EXCEPINFO excep{};
    // Method and property get are asked for together, as late-bound callers do when the syntax
    // does not tell the two apart.
    ASSERT_EQ(message->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                              &callParams, &result, &excep, nullptr),
              DISP_E_EXCEPTION);
    // The low 16 bits carry the library's own error number: 0x4E25 is 20005, the value the typed
    // call returns below.
    EXPECT_EQ(excep.scode, VELM_HR(0x800A4E25u));
    EXPECT_EQ(std::u16string_view(excep.bstrDescription),
              u"VELM Error: The function failed to continue.");
    EXPECT_EQ(std::u16string_view(excep.bstrSource), u"VOVIdIruz.VELMMessage.20");
    // The caller owns the strings in EXCEPINFO. SysFreeString accepts null, so a missing help file
    // needs no test.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);

    // Through the table: the same failure is the call's own result.
    ComPtr<IVELMMessage> typed;
    ASSERT_EQ(message->QueryInterface(IID_IVELMMessage, typed.put_void()), S_OK);
    SHORT value = 0;
    // A typed call has no EXCEPINFO: the failure comes back as the HRESULT itself, and the out
    // value is still filled in with 20005.
    EXPECT_EQ(typed->LoadMessage(path.bstrVal, &value), VELM_HR(0x800A4E25u));
    EXPECT_EQ(value, 20005);
    ComPtr<IErrorInfo> info;
    // Error information is kept per thread and GetErrorInfo takes it away, so it has to be read
    // before another call replaces it.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr source;
    info->GetSource(source.put());
    EXPECT_EQ(source.view(), u"VOVIdIruz.VELMMessage.20");
    // A caller asks this interface whether the thread's error information can be relied on for a
    // failed call on the given interface.
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(message->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IVELMMessage), S_OK);

    // With errors off the method succeeds and its value holds the code.
    typed->put_EnableMethodErrors(VARIANT_FALSE);
    // The switch was changed through the typed pointer and is seen here through IDispatch, as both
    // lead to the same object.
    ASSERT_EQ(message->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &callParams, &result, &excep,
                              nullptr),
              S_OK);
    // The code is returned as a signed 16-bit integer, whose maximum of 32767 leaves room for
    // 20005.
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 20005);

    // RTLD_DEFAULT searches only the global symbol scope, so a library opened with RTLD_LOCAL is
    // not found this way and the branch below is taken.
    auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(RTLD_DEFAULT, "DllCanUnloadNow"));
    void* handle = nullptr;
    if (!canUnload) {
        // The library was loaded privately; reach it by its registered name.
        const std::string text = ReadFile(registry_);
        // The text searched for runs from the key's header into the start of its first value, so a
        // match also shows that the library path directly follows the header.
        const size_t at = text.find("[HKEY_CLASSES_ROOT\\CLSID\\{6F2A4105-7C3B-4D62-9E15-"
                                    "2F8A6B4C0D71}\\InprocServer32]\n@=\"");
        ASSERT_NE(at, std::string::npos);
        // Adding 3 steps over the characters @=" to the first character of the path, which then
        // runs up to the next double quote.
        const size_t start = text.find("@=\"", at) + 3;
        const std::string library = text.substr(start, text.find('"', start) - start);
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the count
        // asked for is that of the loaded copy. The handle adds a reference, which dlclose gives
        // back at the end.
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    }
    ASSERT_NE(canUnload, nullptr);
    // S_FALSE while objects are alive; all three pointers below have to be released before the
    // answer may turn to S_OK.
    EXPECT_EQ(canUnload(), S_FALSE);
    support.reset();
    typed.reset();
    message.reset();
    VariantClear(&result);
    EXPECT_EQ(canUnload(), S_OK);
    if (handle) dlclose(handle);
}

// Takes both classes through the same steps: create by name, fail one call by name, then check
// that the object offers its event interface both as a connection point and as its default source.
TEST_F(ByProgId, SmtpAndPop3AreMadeByNameAndAreEventSources) {
    ASSERT_EQ(RunVelm({"register"}), 0);
    const struct {
        const char16_t* progId;
        const char16_t* source;
        const IID* events;
    } classes[] = {{u"VOVIdIruz.VELMSmtp", u"VOVIdIruz.VELMSmtp.20", &DIID__IVELMSmtpEvents},
                   {u"VOVIdIruz.VELMPop3", u"VOVIdIruz.VELMPop3.20", &DIID__IVELMPop3Events}};
    for (const auto& c : classes) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(c.progId, &clsid), S_OK);
        ComPtr<IDispatch> object;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   object.put_void()),
                  S_OK);
        // EnableMethodErrors = True, then Disconnect without a client.
        LPOLESTR names[] = {const_cast<LPOLESTR>(u"EnableMethodErrors"),
                            const_cast<LPOLESTR>(u"disconnect")};
        DISPID ids[2];
        ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &ids[0]), S_OK);
        ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names + 1, 1, 0, &ids[1]), S_OK);
        // Both classes must give Disconnect the same number, 2, whichever case the name is written
        // in.
        EXPECT_EQ(ids[1], 2);
        VARIANT flag;
        VariantInit(&flag);
        flag.vt = VT_BOOL;
        flag.boolVal = VARIANT_TRUE;
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS putParams{&flag, &put, 1, 1};
        ASSERT_EQ(object->Invoke(ids[0], IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr,
                                 nullptr, nullptr),
                  S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        Variant result;
        EXCEPINFO excep{};
        ASSERT_EQ(
            object->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &none, &result, &excep, nullptr),
            DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, VELM_HR(0x800A4E25u));
        // The error names the versioned ProgID although the object was created through the one
        // without a version.
        EXPECT_EQ(std::u16string_view(excep.bstrSource), c.source);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);

        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.put_void()),
                  S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(*c.events, point.put()), S_OK);
        ComPtr<IProvideClassInfo2> info;
        ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo2, info.put_void()), S_OK);
        GUID guid{};
        // The default source identifier lets a client find out which event interface to connect
        // without knowing the class; it must agree with the connection point found above.
        EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
        EXPECT_EQ(guid, *c.events);
    }
}

// Registration scripts put texts between single quotes, so a path that contains one must be
// doubled on its way in and come out single in the registry file.
TEST_F(ByProgId, ALibraryPathWithASingleQuoteIsRegisteredAndLoads) {
    const auto quoted = folder_ / "it's here";
    std::filesystem::create_directories(quoted);
    const auto copy = quoted / "libvelm-copy.so";
    // The copy has a path of its own, so finding that path in the memory map proves that the
    // registered file was loaded and not the library at its usual place.
    std::filesystem::copy_file(VELM_LIBRARY, copy);
    ASSERT_EQ(RunVelm({"register", copy.string()}), 0);
    EXPECT_NE(ReadFile(registry_).find("@=\"" + copy.string() + "\""), std::string::npos);
    ComPtr<IDispatch> message;
    ASSERT_EQ(CoCreateInstance(CLSID_VELMMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               message.put_void()),
              S_OK);
    const std::string maps = ReadFile("/proc/self/maps");
    EXPECT_NE(maps.find(copy.string()), std::string::npos);
}

TEST_F(ByProgId, UnregisteringLeavesOnlyTheClassRoot) {
    ASSERT_EQ(RunVelm({"register"}), 0);
    ASSERT_EQ(RunVelm({"unregister"}), 0);
    // The CLSID key is shared by all classes, so it stays behind, empty, while the library's own
    // keys go.
    EXPECT_EQ(ReadFile(registry_), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID]\n");
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"VOVIdIruz.VELMMessage.20", &clsid), CO_E_CLASSSTRING);
    void* out = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_VELMMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &out),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(RunVelm({"unregister"}), 0); // unregistering never fails
}

TEST_F(ByProgId, ARegistryFileWithAnUnreadableLineIsLeftAsItWas) {
    // The last line opens a quoted name and never closes it. The command must give up with status
    // 1 rather than rewrite the file and lose that line.
    const std::string damaged = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Other]\n@=\"kept\"\n\"no end\n";
    { std::ofstream(registry_, std::ios::binary) << damaged; }
    EXPECT_EQ(RunVelm({"register"}), 1);
    EXPECT_EQ(ReadFile(registry_), damaged);
    // The file is shared by the suite, and while it is damaged a later register would fail.
    std::filesystem::remove(registry_);
}

TEST_F(ByProgId, TheTypeLibraryLoadsFromTheLibraryFile) {
    const std::string path = VELM_LIBRARY;
    ComPtr<ITypeLib> lib;
    // The path is widened one char at a time, which is right for ASCII characters only.
    ASSERT_EQ(LoadTypeLib(std::u16string(path.begin(), path.end()).c_str(), lib.put()), S_OK);
    // The number covers every type description in the library, so adding or removing one means
    // changing it here.
    EXPECT_EQ(lib->GetTypeInfoCount(), 33u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IVMessages, info.put()), S_OK);
    BSTR names[4] = {};
    UINT count = 0;
    // Member 0 is the default member, DISPID_VALUE. The array has room for four names, so an
    // unexpected extra one would show in count.
    ASSERT_EQ(info->GetNames(0, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u); // the member, then every named parameter, the retval's included
    EXPECT_EQ(std::u16string_view(names[0]), u"Item");
    EXPECT_EQ(std::u16string_view(names[1]), u"nIndex");
    EXPECT_EQ(std::u16string_view(names[2]), u"ppMessage");
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
}

TEST_F(ByProgId, AFileThatIsNotALibraryIsRefusedByTheCommand) {
    // The path does not exist; only the exit status is checked, not the registry.
    EXPECT_EQ(RunVelm({"register", (folder_ / "missing.so").string()}), 1);
}

} // namespace
