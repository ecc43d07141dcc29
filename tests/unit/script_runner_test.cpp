// The simulated command interpreter itself: what it runs of the commands the script's loop
// uses, per interpreter, and what it reports rather than guess at.
#include <gtest/gtest.h>

#include <functional>

#include "platform/start_program.h"
#include "sample_world.h"

namespace {

const std::string Script = "C:\\TEMP\\delme1.bat";
const std::string SystemPing = "C:\\WINDOWS\\SYSTEM32\\ping.exe";
const std::string WindowsPing = "C:\\WINDOWS\\ping.exe";

// Starts the script as the program does: cmd.exe by its full path from the script's folder on
// NT, the shell on 95, 98 and ME.
void StartScriptAs(bool nt, const std::string& arguments)
{
    sim::SetWideFunctions(nt ? sim::WideAsOnNt : sim::WideMissing);
    // The arguments are joined on as they are, so they must be empty or begin with a space: " x x
    // x" gives ".\delme1.bat x x x".
    std::string line = "/d /v:off /c .\\delme1.bat" + arguments;
    StartProgram(nt ? "C:\\WINDOWS\\SYSTEM32\\cmd.exe" : Script.c_str(), nt ? line.c_str() : arguments.c_str(),
                 "C:\\TEMP\\", SW_HIDE, FALSE, 0);
}

}  // namespace

// Each row gets a new world, a script made from its lines and a start through StartProgram; then
// RunScript plays the script, and its report, the pauses and the number of user programs are
// compared with the row.
TEST(ScriptRunner, RunsTheLoopsCommandsPerInterpreterAndReportsWhatItDoesNotKnow)
{
    struct RunnerCase {
        const char* name;
        bool nt;
        std::string lines;      // after "@echo off"
        std::string arguments;  // after the script's name
        std::function<void()> arrange;
        // Empty where the simulator has nothing to report, else its exact words.
        std::string result;
        // In milliseconds, one for each of the system's pings that ran: -n 3 sends three echoes a
        // second apart, so it gives 2000.
        std::vector<unsigned> pauses;
        // Programs run that are not the system's own, such as a ping.bat in the current folder;
        // they add no pause.
        size_t userPrograms;
    };
    const std::function<void()> nothing = [] {};
    // Each pass uses up one argument: " x x x" lets three passes through, and the fourth test
    // finds %1 empty and goes to :e, hence three pauses.
    const std::string countDown = ":a\r\nif \"%1\"==\"\" goto e\r\nshift\r\n" + SystemPing +
                                  " -n 3 127.0.0.1\r\ngoto a\r\n:e\r\n";
    // A line that starts the system's interpreter on "for /l %i in RANGE_AND_COMMAND".
    const auto startLoop = [](const std::string& rangeAndCommand) {
        // A script file needs %%i where the started interpreter is to get %i, so the expected
        // reports show a single sign. The empty quotes are start's window title; without them it
        // would take the quoted program path for one.
        return "start \"\" /b \"C:\\WINDOWS\\SYSTEM32\\cmd.exe\" /d /c \"for /l %%i in " + rangeAndCommand + "\"\r\n";
    };
    const std::string endless = ":a\r\ndel \"C:\\TEMP\\held.exe\"\r\nif exist \"C:\\TEMP\\held.exe\" goto a\r\n";
    const auto held = [] {
        sim::AddFile("C:\\TEMP\\held.exe", "MZ");
        // -1 holds the file for good, so del fails on each pass and the goto is always taken.
        sim::LockFile("C:\\TEMP\\held.exe", -1);
    };
    // In the row past command.com's limit, "/c " takes 3 characters, the quoted script path 20 and
    // the arguments 111 (a space and 110 letters): 134 against the 127 allowed.
    const RunnerCase cases[] = {
        {"a loop without a bound, cmd.exe", true, endless, "", held, "the script does not end", {}, 0},
        {"a loop without a bound, command.com", false, endless, "", held, "the script does not end", {}, 0},
        {"three arguments shifted, cmd.exe", true, countDown, " x x x", nothing, "", {2000, 2000, 2000}, 0},
        {"three arguments shifted, command.com", false,
         ":a\r\nif \"%1\"==\"\" goto e\r\nshift\r\n" + WindowsPing + " -n 3 127.0.0.1\r\ngoto a\r\n:e\r\n",
         " x x x", nothing, "", {2000, 2000, 2000}, 0},
        {"no arguments", true, countDown, "", nothing, "", {}, 0},
        {"a started loop, its commands in parentheses, run on each pass", true,
         startLoop("(1,1,3) do (if exist C:\\TEMP " + SystemPing + " -n 2 127.0.0.1)"), "", nothing, "",
         {1000, 1000, 1000}, 0},
        {"a started loop whose command is neither @... nor (...)", true, startLoop("(1,1,3) do rd x"), "",
         nothing, "a started interpreter runs for /l %i in (1,1,3) do rd x", {}, 0},
        // Wine's cmd runs what follows the "&" once, after the loop.
        {"a started loop, \"@a & b\"", true, startLoop("(1,1,3) do @rd x & rd y"), "", nothing,
         "a started loop runs what follows \"&\" once under Wine: @rd x & rd y", {}, 0},
        {"quoted ping, cmd.exe", true, "\"" + SystemPing + "\" -n 2 127.0.0.1\r\n", "", nothing, "", {1000}, 0},
        {"ping named without a path: along the user's path", true, "ping -n 2 127.0.0.1\r\n", "", nothing,
         "", {}, 1},
        {"ping named without a path: in the current folder", false, "ping -n 2 127.0.0.1\r\n", "",
         [] { sim::AddFile("C:\\TEMP\\ping.bat", "mine"); }, "", {}, 1},
        {"ping of the user's", true, "C:\\TEMP\\ping.exe -n 2 127.0.0.1\r\n", "",
         [] { sim::AddFile("C:\\TEMP\\ping.exe", "mine"); }, "", {}, 1},
        {"NT's ping for command.com", false, SystemPing + " -n 2 127.0.0.1\r\n", "", nothing,
         "no program at " + SystemPing, {}, 0},
        {"quoted ping, command.com", false, "\"" + WindowsPing + "\" -n 2 127.0.0.1\r\n", "", nothing,
         "command.com runs no quoted program: " + WindowsPing, {}, 0},
        {"ping of another host", true, SystemPing + " -n 2 localhost\r\n", "", nothing,
         "ping with -n 2 localhost", {}, 0},
        {"ping into nul", true, SystemPing + " -n 2 127.0.0.1 >nul\r\n", "", nothing,
         "ping with -n 2 127.0.0.1 >nul", {}, 0},
        {"the script's own name", true, "if \"%0\"==\"\" goto e\r\n:e\r\n", "", nothing,
         "unknown variable in: if \"%0\"==\"\" goto e", {}, 0},
        {"an argument split at a comma", true, countDown, " x,x", nothing,
         "an argument the interpreter splits otherwise: x,x", {}, 0},
        {"a command line past command.com's", false, "\r\n", " " + std::string(110, 'x'),
         nothing, "a command line past command.com's 127 characters", {}, 0},
        {"del passes over a hidden file", true, "del \"C:\\TEMP\\hidden.txt\"\r\n", "",
         [] {
             sim::AddFile("C:\\TEMP\\hidden.txt");
             SetFileAttributesA("C:\\TEMP\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
         },
         "", {}, 0},
    };
    for (const RunnerCase& row : cases) {
        SCOPED_TRACE(row.name);
        sim::ResetWorld();
        sim::AddFile(Script, "\r\n@echo off\r\n" + row.lines);
        // Comes after the reset, which would wipe these files, and before the script runs and
        // meets them.
        row.arrange();
        // RunScript is given no arguments, so the row's can reach the script only through this
        // start.
        StartScriptAs(row.nt, row.arguments);

        EXPECT_EQ(row.result, sim::RunScript(Script, row.nt));
        EXPECT_EQ(row.pauses, sim::Pauses());
        EXPECT_EQ(row.userPrograms, sim::UserProgramsRun().size());
    }
    // Checks the last row, whose world is still in place; a row added after it would reset that
    // world and lose the file.
    EXPECT_TRUE(sim::FileExists("C:\\TEMP\\hidden.txt"));
}
