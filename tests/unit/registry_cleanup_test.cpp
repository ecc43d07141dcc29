#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "removal/removal_steps.h"
#include "sample_world.h"

namespace {

const std::string OtherProductKey = "Software\\QUENDRA Software\\Kelvar";
const std::string OtherVendorKey = "Software\\Other Vendor\\Tool";

struct RegistryCase {
    const char* name;
    std::function<void()> arrange;
    bool userCompanyKept;
    bool machineCompanyKept;
};

const RegistryCase RegistryCases[] = {
    {"product alone under the company", [] {}, false, false},
    {"second product under both roots", [] {
         sim::AddKey(HKEY_CURRENT_USER, OtherProductKey);
         sim::AddKey(HKEY_LOCAL_MACHINE, OtherProductKey); },
     true, true},
    {"second product below the current user only",
     [] { sim::AddKey(HKEY_CURRENT_USER, OtherProductKey); }, true, false},
    {"second product below the local machine only",
     [] { sim::AddKey(HKEY_LOCAL_MACHINE, OtherProductKey); }, false, true},
    {"company key holds values only", [] {
         sim::SetStringValue(HKEY_CURRENT_USER, CompanyKey, "Registered", "yes");
         sim::SetStringValue(HKEY_LOCAL_MACHINE, CompanyKey, "Registered", "yes"); },
     false, false},
    {"no company key below the current user",
     [] { sim::RemoveKey(HKEY_CURRENT_USER, CompanyKey); }, false, false},
    {"no App Paths entry", [] { sim::RemoveKey(HKEY_LOCAL_MACHINE, AppPathsEntryPath); }, false,
     false},
    {"sub-key count unreadable keeps the company keys", [] { sim::FailQueryInfoKey(true); }, true,
     true},
    {"Windows 95: deleting a key takes its tree", [] {
         sim::SetDeleteKeyTakesTree(true);
         sim::AddKey(HKEY_CURRENT_USER, OtherProductKey + "\\Saves"); },
     true, false},
    {"Windows 95 with an unreadable count keeps the other product", [] {
         sim::SetDeleteKeyTakesTree(true);
         sim::FailQueryInfoKey(true);
         sim::AddKey(HKEY_CURRENT_USER, OtherProductKey + "\\Saves");
         sim::AddKey(HKEY_LOCAL_MACHINE, OtherProductKey); },
     true, true},
};

}  // namespace

TEST(RegistryCleanup, ProductKeysGoAndTheCompanyKeyOnlyWhenNothingElseIsInIt)
{
    for (const RegistryCase& row : RegistryCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        sim::AddKey(HKEY_CURRENT_USER, OtherVendorKey);
        sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\other.exe");
        row.arrange();
        bool otherUser = sim::KeyExists(HKEY_CURRENT_USER, OtherProductKey);
        bool otherMachine = sim::KeyExists(HKEY_LOCAL_MACHINE, OtherProductKey);

        RemoveRegistryEntries();

        EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, AppPathsEntryPath));
        EXPECT_TRUE(sim::KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\other.exe"));
        EXPECT_FALSE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey));
        EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, ProductKey));
        EXPECT_EQ(row.userCompanyKept, sim::KeyExists(HKEY_CURRENT_USER, CompanyKey));
        EXPECT_EQ(row.machineCompanyKept, sim::KeyExists(HKEY_LOCAL_MACHINE, CompanyKey));
        EXPECT_EQ(otherUser, sim::KeyExists(HKEY_CURRENT_USER, OtherProductKey));
        EXPECT_EQ(otherMachine, sim::KeyExists(HKEY_LOCAL_MACHINE, OtherProductKey));
        EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, OtherVendorKey));
        EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, ShellFoldersPath));
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}

TEST(RegistryCleanup, SubKeyTreeIsEmptiedAtEveryDepthAndKeepsTheKeyItself)
{
    MakeSecondRunWorld();
    sim::SetStringValue(HKEY_CURRENT_USER, ProductKey + "\\A\\B\\C", "v", "1");
    sim::AddKey(HKEY_CURRENT_USER, ProductKey + "\\A\\B2");
    sim::AddKey(HKEY_CURRENT_USER, ProductKey + "Extra");  // a sibling sharing the prefix

    DeleteSubKeyTree(ProductKey.c_str());

    for (const std::string& key : sim::ListKeys(HKEY_CURRENT_USER)) {
        EXPECT_EQ(std::string::npos, key.find("software\\quendra software\\dovrance\\")) << key;
    }
    EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey));
    EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey + "Extra"));
    EXPECT_EQ(0, sim::OpenHandleCount());
}

// A sub-key that cannot be deleted would be found at the same index for ever; the walk passes
// over it to the next one (Scores and Settings come after Locked), the rest of the cleanup goes on.
TEST(RegistryCleanup, WalkPassesOverAnUndeletableSubKey)
{
    MakeSecondRunWorld();
    sim::AddKey(HKEY_CURRENT_USER, ProductKey + "\\Locked\\Inner");
    sim::MakeKeyUndeletable(HKEY_CURRENT_USER, ProductKey + "\\Locked");

    RemoveRegistryEntries();

    EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey + "\\Locked"));
    EXPECT_FALSE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey + "\\Locked\\Inner"));
    EXPECT_FALSE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey + "\\Scores"));
    EXPECT_FALSE(sim::KeyExists(HKEY_CURRENT_USER, ProductKey + "\\Settings"));
    EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, CompanyKey));
    EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, CompanyKey));
    EXPECT_FALSE(sim::KeyExists(HKEY_LOCAL_MACHINE, AppPathsEntryPath));
    EXPECT_EQ(0, sim::OpenHandleCount());
}

// Child paths are built in 260-byte buffers: a tree whose paths would not fit is left at the
// level where they stop fitting, and nothing else is deleted in its place.
TEST(RegistryCleanup, SubKeyPathsThatDoNotFitAreNotFollowed)
{
    MakeSecondRunWorld();
    std::string deep = ProductKey;
    while (deep.size() < 300) {
        deep += "\\level" + std::to_string(deep.size());
    }
    sim::AddKey(HKEY_CURRENT_USER, deep);

    DeleteSubKeyTree(ProductKey.c_str());

    EXPECT_EQ(0, sim::OpenHandleCount());
    EXPECT_TRUE(sim::KeyExists(HKEY_CURRENT_USER, deep));
}

namespace {

// Another program's key under HKEY_LOCAL_MACHINE, with sub-keys and values, and a leaf of it:
// a link to the leaf lets a deletion by the link's name succeed, as it would on NT.
const std::string OtherTool = "Software\\Other Vendor\\Tool";
const std::string OtherLeaf = OtherTool + "\\Data\\Deep";

void MakeOtherProgramsKeys()
{
    sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherTool, "Path", "C:\\Tool");
    sim::SetStringValue(HKEY_LOCAL_MACHINE, OtherLeaf, "Size", "7");
}

// The keys of the product and its company under both roots, and the App Paths entry, as
// "HKCU\..." / "HKLM\..." in lower case.
std::set<std::string> ProductKeysNow()
{
    std::set<std::string> keys;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::string rootName = root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\";
        for (const std::string& key : sim::ListKeys(root)) {
            if (key.rfind("software\\quendra software", 0) == 0 ||
                key == "software\\microsoft\\windows\\currentversion\\app paths\\dovrance.exe") {
                keys.insert(rootName + key);
            }
        }
    }
    return keys;
}

struct LinkCase {
    const char* name;
    std::function<void()> arrange;
    std::set<std::string> kept;  // the product's keys that stay: each link and every key holding one
};

const std::string UserCompany = "HKCU\\software\\quendra software";
const std::string UserProduct = UserCompany + "\\dovrance";

void SwapScoresForLink()
{
    sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Scores", HKEY_LOCAL_MACHINE, OtherLeaf);
}

const LinkCase LinkCases[] = {
    {"a product's sub-key, nested, a link to another program's key", [] {
         sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Settings\\Linked", HKEY_LOCAL_MACHINE,
                              OtherTool); },
     {UserCompany, UserProduct, UserProduct + "\\settings", UserProduct + "\\settings\\linked"}},
    {"a product's sub-key a link to a leaf", [] {
         sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey + "\\Scores", HKEY_LOCAL_MACHINE, OtherLeaf); },
     {UserCompany, UserProduct, UserProduct + "\\scores"}},
    {"the product key a link", [] {
         sim::AddRegistryLink(HKEY_CURRENT_USER, ProductKey, HKEY_LOCAL_MACHINE, OtherTool); },
     {UserCompany, UserProduct}},
    {"the current user's company key a link", [] {
         sim::AddRegistryLink(HKEY_CURRENT_USER, CompanyKey, HKEY_LOCAL_MACHINE, OtherLeaf); },
     {UserCompany}},
    // Windows follows a link in every name of a path but the last, even when asked not to.
    {"the current user's company key a link to a key that holds a Dovrance key", [] {
         sim::AddKey(HKEY_LOCAL_MACHINE, "Software\\Other Vendor\\Dovrance\\Inner");
         sim::AddRegistryLink(HKEY_CURRENT_USER, CompanyKey, HKEY_LOCAL_MACHINE, "Software\\Other Vendor"); },
     {UserCompany}},
    {"the machine's company key a link", [] {
         sim::AddRegistryLink(HKEY_LOCAL_MACHINE, CompanyKey, HKEY_LOCAL_MACHINE, OtherLeaf); },
     {"HKLM\\software\\quendra software"}},
    {"the App Paths entry a link", [] {
         sim::AddRegistryLink(HKEY_LOCAL_MACHINE, AppPathsEntryPath, HKEY_LOCAL_MACHINE, OtherLeaf); },
     {"HKLM\\software\\microsoft\\windows\\currentversion\\app paths\\dovrance.exe"}},
    // The App Paths entry goes first; the second deletion is that of Scores, the product's first
    // sub-key, once the walk has opened it and found it no link.
    {"a sub-key swapped for a link after it was checked",
     [] { sim::ChangeBeforeCall("NtDeleteKey", 2, SwapScoresForLink); },
     {UserCompany, UserProduct, UserProduct + "\\scores"}},
    // A link key is made (REG_OPTION_CREATE_LINK) before its SymbolicLinkValue is set: opened as
    // itself it holds no REG_LINK value and passes the check; the value set just before the
    // deletion, RegDeleteKeyA(key, "") would open the empty name again without
    // REG_OPTION_OPEN_LINK and delete the link's target. Deleted through the handle, the link
    // key itself goes, a key of the product's tree, and its target stays.
    {"a link key that names its target only after it was checked", [] {
         SwapScoresForLink();
         std::string target;
         for (char letter : "\\Registry\\Machine\\" + OtherLeaf) {
             target += letter;
             target += '\0';
         }
         sim::RemoveValue(HKEY_CURRENT_USER, ProductKey + "\\Scores", "SymbolicLinkValue");
         sim::ChangeBeforeCall("NtDeleteKey", 2, [target] {
             sim::SetRawValue(HKEY_CURRENT_USER, ProductKey + "\\Scores", "SymbolicLinkValue", REG_LINK, target);
         }); },
     {}},
    {"Windows 98: no links, and no option that only NT knows", [] {
         sim::SetWideFunctions(sim::WideStubs);
         sim::SetDeleteKeyTakesTree(true); },
     {}},
    {"Windows 95: no links, and no option that only NT knows",
     [] { sim::SetWideFunctions(sim::WideMissing); }, {}},
};

}  // namespace

// A program of the user can make any of the product's keys under HKEY_CURRENT_USER a link to
// another program's key. The link and the keys that hold it stay; what it leads to is untouched;
// the product's other keys go.
TEST(RegistryCleanup, NeverDeletesThroughARegistryLink)
{
    for (const LinkCase& row : LinkCases) {
        SCOPED_TRACE(row.name);
        MakeSecondRunWorld();
        MakeOtherProgramsKeys();
        row.arrange();
        std::vector<std::string> before = Snapshot();

        RemoveRegistryEntries();

        std::vector<std::string> after = Snapshot();
        for (const std::string& key : before) {
            if (key.rfind("HKLM\\software\\other vendor", 0) == 0) {
                EXPECT_NE(after.end(), std::find(after.begin(), after.end(), key)) << "deleted " << key;
            }
        }
        EXPECT_EQ("C:\\Tool", sim::ValueText(HKEY_LOCAL_MACHINE, OtherTool, "Path"));
        EXPECT_EQ("7", sim::ValueText(HKEY_LOCAL_MACHINE, OtherLeaf, "Size"));
        EXPECT_EQ(row.kept, ProductKeysNow());
        EXPECT_EQ(0, sim::OpenHandleCount());
    }
}
