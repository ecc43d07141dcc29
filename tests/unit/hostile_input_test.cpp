// Every value the program reads or builds a path from, made hostile one at a time: both runs go
// through under the sanitizers, touch nothing but the product's own items and the copy and
// script in TEMP, and show the message the situation calls for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "hostile_worlds.h"
#include "removal/removal_steps.h"
#include "sample_world.h"
#include "sim/product_items.h"

namespace {

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const sim::MessageBoxShown& box : sim::BoxesShown()) {
        EXPECT_EQ("QUENDRA Dovrance 98", box.caption);
        texts.push_back(box.text);
    }
    return texts;
}

// The message each run must show, or "" for none.
std::string ExpectedFirstRunMessage(Target target, const Variant& variant)
{
    const std::string& text = variant.value;
    size_t length = text.size();
    // TEMP, its backslash where it lacks one, and the folder with the first number drawn and
    // the copy in it must fit in 259.
    size_t copyPath = length + (length && text.back() == '\\' ? 0 : 1) +
                      std::string("QuendraUninstall" + HandOffNumber + "\\uninstall.exe").size();
    if (target == TempPath && (length == 0 || copyPath > MAX_PATH - 1)) {
        return "Can not copy uninstall.exe to TEMP.";  // unknown, or the copy's path would not fit
    }
    // On NT the folder is made by its name in the system's namespace, which only a path from a
    // drive or a server has: a relative TEMP, which Windows never reports, gets no folder.
    bool full = text.compare(0, 2, "\\\\") == 0 || (length > 2 && text[1] == ':' && text[2] == '\\');
    if (target == TempPath && !full) {
        return "Can not copy uninstall.exe to TEMP.";
    }
    if (target == ModulePath && (length == 0 || length >= 260)) {
        return "Can not copy uninstall.exe to TEMP.";
    }
    return "";
}

std::string ExpectedSecondRunMessage(Target target, const Variant& variant)
{
    if (target != InstallPathValue) {
        return "";
    }
    const std::string& bytes = variant.value;
    bool terminated = variant.text ? bytes.size() < 260 : bytes.find('\0') != std::string::npos ||
                                                             bytes.size() < 260;
    return terminated ? "" : "Can not find install path to remove files.";
}

std::string Doubled(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return out;
}

// A script that was started is the whole script that deletes the copy beside it, and run once
// the copy has ended it leaves TEMP as it was before the first run; where none was started, none
// is left.
void CheckScript(const sim::Footprint& before)
{
    std::string script = sim::StartedScript();
    std::vector<std::string> scripts;
    for (const auto& entry : sim::TakeFootprint().entries) {
        if (!before.entries.count(entry.first) && entry.first.find("\\delme") != std::string::npos) {
            scripts.push_back(entry.first);
        }
    }
    if (script.empty()) {
        EXPECT_TRUE(scripts.empty()) << scripts[0];
        return;
    }
    ASSERT_EQ(1u, scripts.size());
    std::string folder = script.substr(0, script.rfind('\\') + 1);
    std::string name = folder.substr(0, folder.size() - 1);
    name = name.substr(name.rfind('\\') + 1);
    bool own = name.compare(0, 16, "QuendraUninstall") == 0 && name.size() > 16 &&
               name.find_first_not_of("0123456789", 16) == std::string::npos;
    EXPECT_EQ(ExpectedScript(Doubled(sim::ModulePathText()), Doubled(script), own),
              sim::FileContents(scripts[0]));

    // Run once the copy has ended, it leaves nothing in TEMP that was not there before.
    EXPECT_EQ("", sim::RunScript(script, true));
    for (const std::string& left : own ? sim::LeftInTemp(before) : std::vector<std::string>()) {
        ADD_FAILURE() << "left in TEMP: " << left;
    }
}

}  // namespace

TEST(HostileInput, BothRunsTouchOnlyTheProductsOwnItems)
{
    for (int target = InstallPathValue; target <= ModulePath; ++target) {
        for (const Variant& variant : Variants()) {
            if (!Applies((Target)target, variant)) {
                continue;
            }
            SCOPED_TRACE(std::string(TargetNames[target]) + ": " + variant.name);
            ArrangeWorld((Target)target, variant);
            sim::ProductItems items = sim::ReadProductItems();
            sim::RequiredRemovals required = sim::ReadRequiredRemovals();
            sim::Footprint before = sim::TakeFootprint();
            std::string temp = sim::TempPathText();

            sim::SetCommandLine("uninstall.exe");
            EXPECT_EQ(1, WinMain(nullptr, nullptr, nullptr, 0));
            std::vector<std::string> firstBoxes = BoxTexts();
            std::string firstMessage = ExpectedFirstRunMessage((Target)target, variant);
            ASSERT_EQ(firstMessage.empty() ? 1u : 2u, firstBoxes.size());
            if (!firstMessage.empty()) {
                EXPECT_EQ(firstMessage, firstBoxes[1]);
            }

            sim::BecomeSecondRun();
            EXPECT_EQ(1, WinMain(nullptr, nullptr, nullptr, 0));
            std::vector<std::string> allBoxes = BoxTexts();
            std::vector<std::string> secondBoxes(allBoxes.begin() + firstBoxes.size(), allBoxes.end());
            std::string secondMessage = ExpectedSecondRunMessage((Target)target, variant);
            ASSERT_EQ(secondMessage.empty() ? 0u : 1u, secondBoxes.size());
            if (!secondMessage.empty()) {
                EXPECT_EQ(secondMessage, secondBoxes[0]);
            }

            sim::Footprint after = sim::TakeFootprint();
            for (const std::string& change : sim::ForeignChanges(items, before, after)) {
                ADD_FAILURE() << change;
            }
            for (const std::string& item : sim::MissedRemovals(required, after)) {
                ADD_FAILURE() << item;
            }
            // A program path that was cut off names another file: it is neither copied nor run.
            for (const auto& entry : after.entries) {
                if (entry.second == "trap" && !before.entries.count(entry.first)) {
                    ADD_FAILURE() << "a cut-off path was copied to " << entry.first;
                }
            }
            if (!firstMessage.empty()) {
                EXPECT_TRUE(sim::ProgramsStarted().empty() ||
                            sim::ProgramsStarted()[0].parameters != "/internally");
            }
            CheckScript(before);
            EXPECT_EQ(0, sim::OpenHandleCount());
        }
    }
}

// The check above must see a foreign deletion when there is one.
TEST(HostileInput, ForeignChangesAreSeen)
{
    MakeSecondRunWorld();
    sim::AddFile("C:\\Documents\\letter.txt", "mine");
    sim::AddKey(HKEY_CURRENT_USER, "Software\\QUENDRA Software\\Kelvar");
    sim::ProductItems items = sim::ReadProductItems();
    sim::Footprint before = sim::TakeFootprint();
    DeleteFileA("C:\\Documents\\letter.txt");
    DeleteFileA((InstallFolder + "\\Dovrance.exe").c_str());
    sim::RemoveKey(HKEY_CURRENT_USER, "Software\\QUENDRA Software\\Kelvar");
    std::vector<std::string> changes = sim::ForeignChanges(items, before, sim::TakeFootprint());
    EXPECT_EQ(2u, changes.size());
}

// The completeness check must see an uninstall that removed nothing: after the first run alone,
// every item of the product is still there, and each is named.
TEST(HostileInput, MissedRemovalsAreSeen)
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    sim::RequiredRemovals required = sim::ReadRequiredRemovals();
    sim::FailCall("CreateProcessA", 1);  // the copy never starts: the entry must stay
    sim::SetCommandLine("uninstall.exe");
    WinMain(nullptr, nullptr, nullptr, 0);

    std::vector<std::string> missed = sim::MissedRemovals(required, sim::TakeFootprint());
    std::vector<std::string> expected = {
        "left c:\\documents\\start menu\\programs\\quendra dovrance 98.lnk",
        "left c:\\documents\\start menu\\programs\\startup\\quendra dovrance 98.lnk",
        "left c:\\program files\\quendra software",
        "left c:\\program files\\quendra software\\dovrance",
        "left c:\\program files\\quendra software\\dovrance\\uninstall.exe",
        "left c:\\program files\\quendra software\\dovrance\\vandrel",
        "left c:\\program files\\quendra software\\dovrance\\vandrel\\hill.bmp",
        "left key hkcu\\software\\quendra software",
        "left key hkcu\\software\\quendra software\\dovrance",
        "left key hklm\\software\\microsoft\\windows\\currentversion\\app paths\\dovrance.exe",
        "left key hklm\\software\\quendra software",
        "left key hklm\\software\\quendra software\\dovrance",
    };
    for (const std::string& item : expected) {
        EXPECT_NE(missed.end(), std::find(missed.begin(), missed.end(), item)) << item;
    }
    for (const std::string& name : InstalledFileNames) {
        std::string item = "left " + sim::NormalPath(InstallFolder + "\\" + name);
        EXPECT_NE(missed.end(), std::find(missed.begin(), missed.end(), item)) << item;
    }
    EXPECT_EQ(expected.size() + InstalledFileNames.size() + 1, missed.size());  // + lake.jpg

    // The entry goes with the second run that passed its checks, and with nothing else.
    struct EntryCase {
        const char* name;
        std::function<void()> runs;  // after the first run
        bool entryThere;             // afterwards, as if the program had left or taken it
        const char* missed;          // "" for nothing
    };
    const EntryCase cases[] = {
        {"the copy ran and passed its checks, the entry stayed", [] { RunStartedCopy(); }, true,
         "left the uninstall entry after the second run passed its checks"},
        {"the copy ran and passed its checks, the entry went", [] { RunStartedCopy(); }, false, ""},
        {"the copy started but never ran, the entry went", [] {}, false,
         "removed the uninstall entry though no second run passed its checks"},
        {"the copy started but never ran, the entry stayed", [] {}, true, ""},
        {"the copy could not open its folder, the entry went", [] {
             sim::FailCreateFile(true);
             RunStartedCopy(); },
         false, "removed the uninstall entry though no second run passed its checks"},
        {"the copy could not open its folder, the entry stayed", [] {
             sim::FailCreateFile(true);
             RunStartedCopy(); },
         true, ""},
    };
    for (const EntryCase& row : cases) {
        SCOPED_TRACE(row.name);
        MakeFirstRunWorld();
        InstallFiles(InstallFolder);
        InstallKeysAndShortcuts();
        required = sim::ReadRequiredRemovals();
        sim::SetCommandLine("uninstall.exe");
        WinMain(nullptr, nullptr, nullptr, 0);
        row.runs();
        if (row.entryThere) {
            sim::AddKey(HKEY_LOCAL_MACHINE, UninstallEntryPath);
        } else {
            sim::RemoveKey(HKEY_LOCAL_MACHINE, UninstallEntryPath);
        }
        std::vector<std::string> aboutEntry;
        for (const std::string& item : sim::MissedRemovals(required, sim::TakeFootprint())) {
            if (item.find("uninstall entry") != std::string::npos) {
                aboutEntry.push_back(item);
            }
        }
        EXPECT_EQ(*row.missed ? std::vector<std::string>{row.missed} : std::vector<std::string>(), aboutEntry);
    }
}
