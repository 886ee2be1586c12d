/*
 * Runs registration scripts against a private registry file and compares the file's whole text
 * with what is expected. RunScript supplies a fixed set of replacements and calls VelmRegistrarRun
 * to register or unregister; the fixture then reads the user file back. Comparing complete text
 * also catches keys that were left over, lost or put in another order. Failing scripts are judged
 * by their result code, by the thread's error description and by the file staying as it was.
 */
#include "registry_scratch.h"

#include <velm/com_ptr.h>
#include <velm/registrar.h>

#include <gtest/gtest.h>

using velm::testing::RegistryScratch;

namespace {

using Registrar = RegistryScratch;

// Brings the script features together: replacements in key names and values, nested keys,
// NoRemove, ForceRemove, Delete, and named values of type s and d. The number '0x10' ends up as
// dword:00000010.
constexpr const char* kScript = R"(HKCR
{
	%PROGID% = s '%NAME%'
	{
		CLSID = s '{%CLSID%}'
	}
	NoRemove CLSID
	{
		ForceRemove {%CLSID%} = s '%NAME%'
		{
			ForceRemove 'Programmable'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
				val Flags = d '0x10'
			}
		}
	}
	Delete Obsolete.Thing
}
)";

// The default module path holds a doubled single quote, which stands for one inside a quoted
// script text: lib''s is stored as lib's.
HRESULT RunScript(const char* script, bool registering,
                  const char* module = "/opt/lib''s/libx.so") {
    // The replacement clsid is in lower case while the script says %CLSID%, so names must match
    // without regard to case. The percent sign in "Thing 100%" must survive, so replaced text is
    // not scanned again.
    const VelmReplacement r[] = {{"PROGID", "Demo.Thing.1"},
                                 {"clsid", "0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0"},
                                 {"NAME", "Thing 100%"},
                                 {"MODULE", module}};
    return VelmRegistrarRun(script, r, std::size(r), registering);
}

TEST_F(Registrar, RegistersOnceWhateverTimesItRunsAndUnregistersAllButNoRemoveKeys) {
    // The starting file has something for each rule to act on: Obsolete.Thing goes through Delete,
    // Stale goes because ForceRemove empties its parent first, and the other class must be left
    // alone.
    velm::testing::WriteFile(
        user_,
        "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Obsolete.Thing\\CLSID]\n@=\"x\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}\\Stale]\n@=\"old\"\n"
        "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n@=\"Other\"\n");
    ASSERT_EQ(RunScript(kScript, true), S_OK);
    const std::string once = UserText();
    // Keys come out sorted, while values keep the order of the script: ThreadingModel stands
    // before Flags.
    EXPECT_EQ(
        once,
        "REGEDIT4\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID]\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n@=\"Other\"\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID\\{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}]\n@=\"Thing 100%\"\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID\\{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}\\InprocServer32]\n"
        "@=\"/opt/lib's/libx.so\"\n\"ThreadingModel\"=\"Apartment\"\n\"Flags\"=dword:00000010\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID\\{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}\\Programmable]\n"
        "\n[HKEY_CLASSES_ROOT\\Demo.Thing.1]\n@=\"Thing 100%\"\n"
        "\n[HKEY_CLASSES_ROOT\\Demo.Thing.1\\CLSID]\n@=\"{0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0}"
        "\"\n");
    ASSERT_EQ(RunScript(kScript, true), S_OK);
    EXPECT_EQ(UserText(), once);
    // Unregistering removes the keys the script made, except CLSID, which is marked NoRemove and
    // still holds the other class.
    ASSERT_EQ(RunScript(kScript, false), S_OK);
    EXPECT_EQ(
        UserText(),
        "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID]\n"
        "\n[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n@=\"Other\"\n");
}

// Mine goes together with its value, but Shared cannot go without taking Theirs along, so it stays
// and keeps its default value x.
TEST_F(Registrar, APlainKeyStaysOnUnregisteringWhileSomethingElseIsBelowIt) {
    const char* script = "HKCR { Shared = s 'x' { Mine = s 'y' { val V = s 'v' } } }";
    velm::testing::WriteFile(user_, "REGEDIT4\n[HKEY_CLASSES_ROOT\\Shared\\Theirs]\n@=\"t\"\n");
    ASSERT_EQ(RunScript(script, true), S_OK);
    ASSERT_EQ(RunScript(script, false), S_OK);
    EXPECT_EQ(UserText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Shared]\n@=\"x\"\n"
                          "\n[HKEY_CLASSES_ROOT\\Shared\\Theirs]\n@=\"t\"\n");
}

TEST_F(Registrar, AScriptThatCannotBeReadChangesNothingAndSaysWhy) {
    velm::testing::WriteFile(user_, "REGEDIT4\n");
    struct Case {
        const char* name;
        const char* script;
        const char16_t* why;
    };
    // Each script breaks one rule, and its third field is the end of the message expected for it.
    const Case cases[] = {
        {"unknown replacement", "HKCR { K = s '%NOPE%' }", u"no replacement for %NOPE%"},
        {"unclosed percent", "HKCR { K = s '%NAME' }", u"a % without its closing %"},
        {"unclosed brace", "HKCR { K = s 'v' { ", u"a { without its }"},
        {"unclosed quote", "HKCR { K = s 'v }", u"a quoted text without its end"},
        {"other root", "HKLM { K }", u"the root key HKLM is not available"},
        {"binary value", "HKCR { K = b '00' }", u"the value type b is not available"},
        {"bad number", "HKCR { K = d 'x1' }", u"a bad number x1"},
        {"missing value", "HKCR { K = s }", u"expected a value before \"}\""},
        {"a path in a name", "HKCR { 'A\\B' }", u"the key name A\\B cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunScript(c.script, true), E_INVALIDARG);
        velm::com::ComPtr<IErrorInfo> info;
        // GetErrorInfo also clears the thread's error, so each round reads the one its own script
        // left.
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        velm::com::Bstr text;
        info->GetDescription(text.put());
        EXPECT_EQ(text.view(), std::u16string(u"the registration script cannot be read: ") + c.why);
    }
    // One check after the loop is enough, as a change made by any of the scripts would still show
    // here.
    EXPECT_EQ(UserText(), "REGEDIT4\n");
    EXPECT_EQ(VelmRegistrarRun(nullptr, nullptr, 0, TRUE), E_INVALIDARG);
}

} // namespace
