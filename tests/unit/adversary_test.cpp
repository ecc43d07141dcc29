// A program of the user's, with the user's own rights, that makes one move at one turn: before
// the k-th call of the two runs and the script's interpreter, for every k until the runs end.
//
// What must hold depends on whether the uninstaller holds more rights than the user's programs:
// - Elevated on Vista and later (the folder in the system's Temp) it does, so nothing of the
//   user's may run, nothing but the product may change, and the product is removed, or nothing
//   of it is.
// - Everywhere else (XP and 2000 as an administrator, 95 and 98, NT 4.0)
//   the folder is in TEMP and the user's programs hold the same rights as the uninstaller: one
//   that swaps the copy or the script gets its own program run with its own rights, which it
//   could run itself, and can keep the product from being removed, which it could undo itself.
//   There the uninstaller must still change nothing outside the product (the user's program's
//   own items aside), run nothing of the user's but that program, and remove the product whole
//   or not at all: never leave it half removed.
// - Vista not elevated, the uninstaller holds the rights of the user's programs but not the
//   rights to remove the product: it stops after the question, whatever the user's program does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>

#include "sample_world.h"

namespace {

struct Flavour {
    const char* name;
    std::function<void()> arrange;
    bool nt;                // cmd.exe runs the script, else command.com
    bool userHoldsRights;   // the user's programs hold the uninstaller's rights
    bool removes = true;    // the uninstaller holds the rights to remove the product
};

// TEMP as the user's profile names it, through a junction of the user's, where Windows has them.
const std::string JunctionedTemp = "C:\\Users\\Anna\\Local\\Temp\\";
const std::string RealTemp = "C:\\Data\\Anna\\Temp";

void TempThroughJunction()
{
    sim::AddFolder(RealTemp);
    sim::AddSymbolicLink("C:\\Users\\Anna\\Local", "C:\\Data\\Anna", true);
    sim::SetTempPath(JunctionedTemp);
}

const Flavour Flavours[] = {
    {"Vista and later, elevated: the system's Temp", TempThroughJunction, true, false},
    {"Vista and later, not elevated: refused", [] { TempThroughJunction(); sim::SetElevated(false); }, true, true,
     false},
    {"XP and 2000, administrator: TEMP",
     [] { TempThroughJunction(); sim::SetSecurityModel(sim::SecurityWithoutLabels); }, true, true},
    {"NT 4.0: TEMP", [] { sim::SetSecurityModel(sim::SecurityMissing); }, true, true},
    {"95 and 98: TEMP", [] {
         sim::SetSecurityModel(sim::SecurityMissing);
         sim::SetWideFunctions(sim::WideMissing); }, false, true},
};

const char* const MoveNames[] = {"swap the folder", "delete the folder", "swap a folder above",
                                 "re-point a junction", "a link at the name", "a folder at the name",
                                 "replace the copy", "rewrite the copy", "replace the script",
                                 "rewrite the script"};

// What every run of a flavour starts from, and what it is checked against.
struct Start {
    sim::SavedWorld world;
    sim::ProductItems items;
    sim::RequiredRemovals required;
    sim::Footprint before;
};

Start MakeStart(const Flavour& flavour)
{
    MakeFirstRunWorld();
    InstallFiles(InstallFolder);
    InstallKeysAndShortcuts();
    flavour.arrange();
    sim::SetAdversary(sim::SwapFolder, 0);  // its own folder and program, and no move yet
    Start start{sim::SaveWorld(), sim::ReadProductItems(), sim::ReadRequiredRemovals(), sim::TakeFootprint()};
    start.items.tempFolders.insert(sim::NormalPath(RealTemp));  // TEMP as the junction leads to it
    return start;
}

// Both runs and the script, the adversary set by arm; what went wrong, empty for nothing.
std::vector<std::string> RunBoth(const Flavour& flavour, const Start& start, const std::function<void()>& arm)
{
    sim::LoadWorld(start.world);
    arm();
    sim::SetCommandLine("uninstall.exe");
    WinMain(nullptr, nullptr, nullptr, 0);
    // What the first run started runs as the second, unless it was the user's own program.
    if (sim::UserProgramsRun().empty() && sim::BecomeStartedProgram()) {
        WinMain(nullptr, nullptr, nullptr, 0);
    }
    std::string script = sim::StartedScript();
    std::string scriptEnd = script.empty() ? "" : sim::RunScript(script, flavour.nt);

    sim::Footprint after = sim::TakeFootprint();
    std::vector<std::string> wrong = sim::ForeignChanges(start.items, start.before, after);
    std::vector<std::string> missed = sim::MissedRemovals(start.required, after);
    if (!missed.empty() && !sim::ProductWhole(start.required, after)) {
        wrong.push_back("the product half removed: " + missed[0]);
    }
    if (!flavour.removes && !sim::ProductWhole(start.required, after)) {
        wrong.push_back("removed without the rights: " + missed[0]);
    }
    if (!flavour.userHoldsRights && !missed.empty()) {
        wrong.push_back("the product not removed: " + missed[0]);
    }
    bool scriptGone = scriptEnd.compare(0, 13, "no script at ") == 0;
    if (!scriptEnd.empty() && !(scriptGone && flavour.userHoldsRights)) {
        wrong.push_back("script: " + scriptEnd);
    }
    for (const std::string& left : flavour.userHoldsRights ? std::vector<std::string>() : sim::LeftInTemp(start.before)) {
        wrong.push_back("left in Temp: " + left);
    }
    if (sim::OpenHandleCount() != 0) {
        wrong.push_back("a handle left open");
    }
    return wrong;
}

// Each move is first tried at every turn and taken back, which finds the turns where it changes
// something; at every other turn the runs go on exactly as in that first run, which is checked
// too. Then the runs are made again with the move made for good at each of those turns.
void CheckEveryMoveAtEveryTurn(const Flavour& flavour)
{
    const Start start = MakeStart(flavour);
    for (sim::AdversaryMove move : sim::AdversaryMoves) {
        SCOPED_TRACE(std::string(flavour.name) + ", " + MoveNames[move]);
        std::map<std::string, long long> firstTurn;  // each fault once, at its first turn
        for (const std::string& wrong : RunBoth(flavour, start, [move] { sim::TryAdversaryAtEveryTurn(move); })) {
            firstTurn.emplace(wrong, 0);
        }
        const std::vector<long long> turns = sim::EffectiveTurns();
        const long long allTurns = sim::TurnsTaken();
        ASSERT_GT(allTurns, flavour.removes ? 100 : 5);
        for (long long turn : turns) {
            for (const std::string& wrong : RunBoth(flavour, start, [move, turn] { sim::SetAdversary(move, turn); })) {
                firstTurn.emplace(wrong, turn);
            }
        }
        for (const auto& fault : firstTurn) {
            ADD_FAILURE() << fault.first << " (first at turn " << fault.second << ")";
        }
        if (std::getenv("ADVERSARY_FIGURES")) {
            std::printf("%s, %s: %lld turns, %zu where the move changes something\n", flavour.name,
                        MoveNames[move], allTurns, turns.size());
        }
    }
}

}  // namespace

TEST(Adversary, VistaElevatedInTheSystemsTempGivesItNothing)
{
    CheckEveryMoveAtEveryTurn(Flavours[0]);
}

TEST(Adversary, VistaNotElevatedIsRefusedWhateverTheUserDoes)
{
    CheckEveryMoveAtEveryTurn(Flavours[1]);
}

TEST(Adversary, XpAdministratorInTempRunsNothingWithMoreRights)
{
    CheckEveryMoveAtEveryTurn(Flavours[2]);
}

TEST(Adversary, Nt4InTempRunsNothingWithMoreRights)
{
    CheckEveryMoveAtEveryTurn(Flavours[3]);
}

TEST(Adversary, Windows98InTempRunsNothingWithMoreRights)
{
    CheckEveryMoveAtEveryTurn(Flavours[4]);
}
