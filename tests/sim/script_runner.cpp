// The command interpreter, as far as the uninstaller's script needs it: cmd.exe or command.com
// reading a batch file line by line, again from the file for each line, and running del, rd,
// deltree, cd /d, "if exist ... goto", "if [not] "..."=="..." ...", labels, the script's own
// arguments (%1 to %9, shift), ping as a pause and a second interpreter started with "start"
// against the simulated files. A line it does not know is reported, not guessed at.
#include "sim/world.h"

#include <algorithm>
#include <cstdio>

#include "sim/code_pages.h"

namespace sim::detail {

namespace {

const int StepLimit = 10000;

struct Interpreter {
    bool nt;
    std::string scriptPath;     // ANSI
    std::string currentFolder;  // ANSI, for relative paths
    std::vector<std::string> started;  // commands of interpreters started to run on their own
    std::string busyFolder;            // normal path of a folder some process keeps as its own
    bool ended = false;                // "exit" ran: nothing more is read
    std::vector<std::string> arguments;  // %1, %2, ... as "shift" has left them
};


// Expands %% and variables as the interpreter does when it reads a line, before it parses it:
// the user's environment wins over the system's, which sets OS on Windows NT only. Any other
// variable that the user does not set is reported.
bool ExpandLine(const Interpreter& interpreter, const std::string& line, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        size_t end = line[i] == '%' ? line.find('%', i + 1) : std::string::npos;
        char next = i + 1 < line.size() ? line[i + 1] : 0;
        if (line[i] != '%') {
            out += line[i];
        } else if (end == i + 1) {
            out += '%';
            ++i;
        } else if (next >= '1' && next <= '9') {
            // The script's own argument, before any variable; "" once shift has taken them all.
            size_t n = (size_t)(next - '1');
            out += n < interpreter.arguments.size() ? interpreter.arguments[n] : "";
            ++i;
        } else if (end == std::string::npos || next == '0') {
            return false;
        } else {
            std::string name = line.substr(i + 1, end - i - 1);
            std::string value = sim::ValueText(HKEY_CURRENT_USER, "Environment", name);
            bool os = Lower(name) == "os";
            if (value.empty() && os) {
                value = interpreter.nt ? "Windows_NT" : "";
            } else if (value.empty()) {
                return false;
            }
            out += sim::TextToAnsi(value);
            i = end;
        }
    }
    return true;
}

// cmd.exe started without /D runs the command the user set as AutoRun first, with its rights.
void RunUserAutoRun(bool withoutD)
{
    std::string command = sim::ValueText(HKEY_CURRENT_USER, CommandProcessorKey, "AutoRun");
    if (withoutD && !command.empty()) {
        world.userProgramsRun.push_back("AutoRun: " + command);
    }
}

// A command named without a path is looked for in the current folder first: whatever is found
// there under its name runs.
bool RunFoundInCurrentFolder(const Interpreter& interpreter, const std::string& name)
{
    for (const char* extension : {".com", ".exe", ".bat", ".cmd"}) {
        std::string path = interpreter.currentFolder + "\\" + name + extension;
        if (FindEntry(PathKey(path.c_str()))) {
            world.userProgramsRun.push_back("found by a search: " + sim::TextFromAnsi(path));
            return true;
        }
    }
    return false;
}

// A quoted argument at the start of text: its inside, and text moved past it and its blanks.
bool TakeQuoted(std::string& text, std::string& inside)
{
    if (text.empty() || text[0] != '"' || text.find('"', 1) == std::string::npos) {
        return false;
    }
    size_t end = text.find('"', 1);
    inside = text.substr(1, end - 1);
    text = text.substr(end + 1);
    text.erase(0, text.find_first_not_of(' '));
    return true;
}

// A quoted argument, or a bare one up to the next blank.
bool TakeArgument(std::string& text, std::string& argument)
{
    if (!text.empty() && text[0] == '"') {
        return TakeQuoted(text, argument);
    }
    size_t end = text.find(' ');
    argument = text.substr(0, end);
    text = end == std::string::npos ? "" : text.substr(end + 1);
    text.erase(0, text.find_first_not_of(' '));
    return !argument.empty();
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The path as the file system reads the OEM bytes the interpreter hands it; a relative one
// lies in the interpreter's current folder.
std::string AnsiPath(const Interpreter& interpreter, const std::string& oem)
{
    std::string path = sim::OemToAnsi(oem);
    std::replace(path.begin(), path.end(), '/', '\\');  // Windows reads "/" as "\\"
    bool absolute = (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == '\\');
    path = absolute || interpreter.currentFolder.empty() ? path : interpreter.currentFolder + "\\" + path;
    // ".." names the folder above, as Windows reads a path.
    for (size_t up; (up = path.find("\\..")) != std::string::npos &&
                    (up + 3 == path.size() || path[up + 3] == '\\');) {
        size_t above = up == 0 ? std::string::npos : path.rfind('\\', up - 1);
        size_t from = above == std::string::npos ? up : above;
        path.erase(from, up + 3 - from);
    }
    return path;
}

void RemoveTree(const std::string& normal)
{
    std::string prefix = normal + "\\";
    for (auto it = world.entries.lower_bound(prefix);
         it != world.entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = world.entries.erase(it);
    }
    world.entries.erase(normal);
}

bool IsPing(const std::string& named)
{
    std::string name = Lower(named.substr(named.rfind('\\') + 1));
    return name == "ping" || name == "ping.exe";
}

// ping, which the script runs for a pause between two tries: the system's own by its full path
// (in the system folder on NT, in the Windows folder on 95, 98 and ME, where command.com takes
// no quoted name), "-n <count> 127.0.0.1", a second between two echoes. Named without a path
// it is looked for in the current folder and along the user's path, where a program of the
// user's may stand first; by another path it is whatever lies there: either runs with the
// interpreter's rights.
std::string RunPing(Interpreter& interpreter, bool quoted, const std::string& named, const std::string& rest)
{
    if (quoted && !interpreter.nt) {
        return "command.com runs no quoted program: " + named;
    }
    if (named.find('\\') == std::string::npos) {
        if (!RunFoundInCurrentFolder(interpreter, "ping")) {
            world.userProgramsRun.push_back("found along the user's path: " + named);
        }
        return "";
    }
    std::string path = AnsiPath(interpreter, named);
    std::string own = std::string(interpreter.nt ? SystemFolder : WindowsFolder) + "\\ping.exe";
    if (Lower(path) != Lower(own)) {
        if (!FindEntry(PathKey(path.c_str()))) {
            return "no program at " + path;
        }
        world.userProgramsRun.push_back("a program at " + sim::TextFromAnsi(path));
        return "";
    }
    std::string count = StartsWith(rest, "-n ") ? rest.substr(3, rest.find(' ', 3) - 3) : "";
    if (count.empty() || count.size() > 2 || count.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(count) < 1 || rest != "-n " + count + " 127.0.0.1") {
        return "ping with " + rest;
    }
    unsigned pause = 1000u * (unsigned)(std::stoi(count) - 1);
    world.pauses.push_back(pause);
    AdvanceClock(pause);
    return "";
}

// The first " & " outside quotes: one inside them belongs to the command's argument.
size_t FindJoin(const std::string& command)
{
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        quoted ^= command[i] == '"';
        if (!quoted && command.compare(i, 3, " & ") == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// Runs one command; "" when it ran (or failed as the command itself fails), else the reason
// the interpreter cannot run it. A goto sets label.
std::string RunCommand(Interpreter& interpreter, std::string command, std::string& label);

std::string RunIf(Interpreter& interpreter, std::string rest, std::string& label)
{
    bool negate = StartsWith(rest, "not ");
    if (negate) {
        rest = rest.substr(4);
    }
    std::string path;
    if (StartsWith(rest, "exist ")) {
        rest = rest.substr(6);
        if (!TakeArgument(rest, path)) {
            return "if exist without a path";
        }
        std::string normal = PathKey(AnsiPath(interpreter, path).c_str());
        bool holds = FindEntry(normal) != nullptr;
        return holds != negate ? RunCommand(interpreter, rest, label) : "";
    }
    std::string left, right;
    size_t equals = rest.find("==");
    if (equals == std::string::npos) {
        return "if without a comparison";
    }
    std::string leftText = rest.substr(0, equals);
    std::string rightText = rest.substr(equals + 2);
    if (!TakeQuoted(leftText, left) || !leftText.empty() || !TakeQuoted(rightText, right)) {
        return "if with an unquoted comparison";
    }
    return (left == right) != negate ? RunCommand(interpreter, rightText, label) : "";
}

std::string RunCommand(Interpreter& interpreter, std::string command, std::string& label)
{
    if (interpreter.ended) {
        return "";
    }
    // cmd.exe's "if" takes the rest of the line as its command, "&" and all; parentheses
    // group commands, so that what follows them runs whatever the "if" found.
    if (interpreter.nt && StartsWith(command, "if ")) {
        return RunIf(interpreter, command.substr(3), label);
    }
    size_t close = std::string::npos;
    for (size_t i = 0, quoted = 0; interpreter.nt && StartsWith(command, "(") && i < command.size(); ++i) {
        quoted ^= command[i] == '"';
        if (!quoted && command[i] == ')') {
            close = i;
            break;
        }
    }
    if (close != std::string::npos) {
        std::string inside = command.substr(1, close - 1);
        std::string rest = command.substr(close + 1);
        if (!rest.empty() && !StartsWith(rest, " & ")) {
            return "text after a parenthesis: " + rest;
        }
        std::string first = RunCommand(interpreter, inside, label);
        return first.empty() && !rest.empty() ? RunCommand(interpreter, rest.substr(3), label) : first;
    }
    // cmd.exe runs commands joined by "&" one after the other, from the line it has read;
    // command.com hands "&" to the command as one more argument.
    size_t join = interpreter.nt ? FindJoin(command) : std::string::npos;
    if (join != std::string::npos) {
        std::string first = RunCommand(interpreter, command.substr(0, join), label);
        return first.empty() ? RunCommand(interpreter, command.substr(join + 3), label) : first;
    }
    std::string path;
    if (StartsWith(command, "if ")) {
        return RunIf(interpreter, command.substr(3), label);
    }
    if (interpreter.nt && command == "exit") {
        interpreter.ended = true;
        return "";
    }
    if (StartsWith(command, "goto ")) {
        label = command.substr(5);
        return "";
    }
    if (StartsWith(command, "del ")) {
        command = command.substr(4);
        if (!TakeQuoted(command, path)) {
            return "del without a quoted path";
        }
        // Both pass over a hidden or system file ("Could Not Find"); a read-only one DeleteFileA
        // refuses, as del does without /f.
        std::string target = AnsiPath(interpreter, path);
        const Entry* entry = FindEntry(PathKey(target.c_str()));
        if (command.empty() && !(entry && (entry->attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))) {
            DeleteFileA(target.c_str());
        }
        return "";  // command.com: "Too many parameters", nothing deleted
    }
    if (StartsWith(command, "cd /d ")) {
        if (!interpreter.nt) {
            return "";  // command.com's CD knows no /D: "Invalid switch", nothing changes
        }
        command = command.substr(6);
        if (!TakeQuoted(command, path) || !command.empty()) {
            return "cd without one quoted path";
        }
        interpreter.currentFolder = AnsiPath(interpreter, path);
        return "";
    }
    if (StartsWith(command, "start \"\" /b ")) {
        // Only the system's own interpreter, by its full path; it runs once this one has ended.
        command = command.substr(12);
        std::string program, inner;
        if (!TakeQuoted(command, program)) {
            return "start without a program";
        }
        bool withoutD = !StartsWith(command, "/d ");
        command = withoutD ? command : command.substr(3);
        if (!StartsWith(command, "/c ") || (command = command.substr(3), !TakeQuoted(command, inner)) ||
            !command.empty()) {
            return "start without a quoted command";
        }
        if (sim::OemToAnsi(program) != SystemInterpreter) {
            return "starts " + program;
        }
        RunUserAutoRun(withoutD);
        interpreter.started.push_back(inner);
        return "";
    }
    if (StartsWith(command, "rd ")) {
        command = command.substr(3);
        if (!TakeArgument(command, path) || !command.empty()) {
            return "rd without one path";
        }
        std::string folder = AnsiPath(interpreter, path);
        if (PathKey(folder.c_str()) != interpreter.busyFolder) {  // else "in use"
            RemoveDirectoryA(folder.c_str());
        }
        return "";
    }
    if (command == "shift") {
        if (!interpreter.arguments.empty()) {
            interpreter.arguments.erase(interpreter.arguments.begin());
        }
        return "";
    }
    std::string rest = command;
    std::string named;
    if (TakeArgument(rest, named) && IsPing(named)) {
        return RunPing(interpreter, command[0] == '"', named, rest);
    }
    // DELTREE, by name or by a path: "<path>\\DELTREE.EXE /y "<folder>"".
    std::string program = command.substr(0, command.find(' '));
    std::string name = Lower(program.substr(program.rfind('\\') + 1));
    if ((name == "deltree" || (name == "deltree.exe" && name != Lower(program))) &&
        command.compare(program.size(), 4, " /y ") == 0) {
        command = command.substr(program.size() + 4);
        if (!TakeQuoted(command, path) || !command.empty()) {
            return "deltree without one quoted path";
        }
        std::string tree = PathKey(AnsiPath(interpreter, path).c_str());
        // By name it is looked for in the current folder first, then along the path, where
        // Windows 95, 98 and ME keep it; Windows NT has none ("not recognized").
        if (Lower(program) == "deltree") {
            if (!RunFoundInCurrentFolder(interpreter, "deltree") && !interpreter.nt) {
                RemoveTree(tree);
            }
            return "";
        }
        std::string programPath = AnsiPath(interpreter, program);
        if (!interpreter.nt && Lower(programPath) == Lower(std::string(WindowsFolder) + "\\COMMAND\\DELTREE.EXE")) {
            RemoveTree(tree);
        } else if (FindEntry(PathKey(programPath.c_str()))) {
            world.userProgramsRun.push_back("a program at " + sim::TextFromAnsi(programPath));
        }
        return "";
    }
    // A program named by its path runs, whatever it is: one that lies where anyone may write
    // runs with the interpreter's rights.
    rest = command;
    if (TakeArgument(rest, named) && FindEntry(PathKey(AnsiPath(interpreter, named).c_str()))) {
        world.userProgramsRun.push_back("a program at " + sim::TextFromAnsi(AnsiPath(interpreter, named)));
        return "";
    }
    return "unknown command: " + command;
}

// "for /l %i in (first,step,last) do <command>": the command for each number from first to last;
// "" when it ran, else what is not known.
std::string RunCountedLoop(Interpreter& interpreter, const std::string& command)
{
    const std::string head = "for /l %i in (";
    size_t close = command.find(") do ");
    int first = 0, step = 0, last = 0;
    char comma1 = 0, comma2 = 0;
    if (!StartsWith(command, head) || close == std::string::npos ||
        std::sscanf(command.substr(head.size(), close - head.size()).c_str(), "%d%c%d%c%d", &first, &comma1, &step,
                    &comma2, &last) != 5 ||
        comma1 != ',' || comma2 != ',' || step < 1) {
        return "a started interpreter runs " + command;
    }
    std::string body = command.substr(close + 5);
    if (StartsWith(body, "@")) {
        if (FindJoin(body) != std::string::npos) {
            return "a started loop runs what follows \"&\" once under Wine: " + body;
        }
        body = body.substr(1);
    } else if (!StartsWith(body, "(") || body.back() != ')') {
        return "a started interpreter runs " + command;
    }
    int runs = 0;
    for (int i = first; i <= last; i += step) {
        if (++runs > StepLimit) {
            return "the started interpreter does not end";
        }
        std::string label;
        std::string failure = RunCommand(interpreter, body, label);
        if (!failure.empty() || !label.empty()) {
            return failure.empty() ? "a goto in a started interpreter" : failure;
        }
    }
    return "";
}

// The arguments the script was started with, where how started it: after its name on cmd.exe's
// command line, or as the shell's parameters. command.com takes at most 126 characters after its
// name (127 with the CR that ends them): "/c", the script's path in quotes and the arguments; what
// it does with more is not modelled. "" when they are read, else what is not known.
std::string ReadArguments(const sim::ProgramStarted& how, const std::string& ansiPath, bool nt,
                          std::vector<std::string>& arguments)
{
    std::string text = how.parameters;
    if (!how.throughShell) {
        size_t run = text.find("/c ");
        size_t after = run == std::string::npos ? run : text.find(' ', run + 3);
        text = after == std::string::npos ? "" : text.substr(after + 1);
    } else if (Lower(sim::TextToAnsi(how.file)) != Lower(ansiPath)) {
        return "";  // started as something else: no arguments
    }
    text.erase(0, text.find_first_not_of(' '));
    if (!nt && how.throughShell && 3 + ansiPath.size() + 2 + (text.empty() ? 0 : 1 + text.size()) > 126) {
        return "a command line past command.com's 127 characters";
    }
    for (std::string argument; TakeArgument(text, argument);) {
        if (argument.find_first_of(",;=\t\"") != std::string::npos) {
            return "an argument the interpreter splits otherwise: " + argument;
        }
        arguments.push_back(argument);
    }
    return "";
}

std::vector<std::string> ReadLines(const std::string& contents)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = contents.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(contents.substr(start, end - start));
    }
    if (start < contents.size()) {
        lines.push_back(contents.substr(start));
    }
    return lines;
}

}  // namespace

}  // namespace sim::detail

using namespace sim::detail;

namespace sim {

std::string RunScript(const std::string& path, bool nt)
{
    struct Ended {  // whichever way it ends, the interpreter holds no folder any more
        ~Ended() { world.interpreterFolders.clear(); }
    } ended;
    std::string ansiPath = TextToAnsi(path);
    Interpreter interpreter{nt, ansiPath, TextToAnsi(world.started.empty() ? "" : world.started.back().directory), {}, "", false, {}};
    if (!FindEntry(PathKey(ansiPath.c_str()))) {
        return "no script at " + path;
    }
    if (!world.started.empty()) {
        std::string unknown = ReadArguments(world.started.back(), ansiPath, nt, interpreter.arguments);
        if (!unknown.empty()) {
            return unknown;
        }
    }
    if (nt && !world.started.empty()) {
        const ProgramStarted& how = world.started.back();
        RunUserAutoRun(how.throughShell || how.parameters.compare(0, 3, "/d ") != 0);
        // An interpreter started with a console of its own by a program without one gets a
        // console host, which keeps the folder it started in as its own for as long as any
        // interpreter of that console runs (Wine's does, and its second interpreter shares it).
        if (!how.throughShell && !(how.flags & DetachedProcess)) {
            interpreter.busyFolder = PathKey(interpreter.currentFolder.c_str());
        }
    }
    world.programEnded = true;  // the interpreter waited for it
    size_t next = 0;
    int step = 0;
    for (; step < StepLimit && !interpreter.ended; ++step) {
        // Read again for each line, by its path: a script that is gone ends here, and one made
        // again under its name is read on. A test may change the world before any reading.
        MakeChangeBeforeCall("ReadScriptLine");
        Entry* script = FindEntry(PathKey(ansiPath.c_str()));
        if (!script) {
            break;
        }
        std::vector<std::string> lines = ReadLines(script->contents);
        if (next >= lines.size()) {
            break;
        }
        std::string line;
        if (!ExpandLine(interpreter, lines[next++], line)) {
            return "unknown variable in: " + lines[next - 1];
        }
        if (line.empty() || line == "@echo off" || line[0] == ':') {
            continue;
        }
        std::string label;
        world.interpreterFolders = {PathKey(interpreter.currentFolder.c_str()), interpreter.busyFolder};
        std::string failure = RunCommand(interpreter, line, label);
        world.interpreterFolders = {PathKey(interpreter.currentFolder.c_str()), interpreter.busyFolder};
        if (!failure.empty()) {
            return failure;
        }
        if (!label.empty()) {
            auto at = std::find(lines.begin(), lines.end(), ":" + label);
            if (at == lines.end()) {
                return "no label " + label;
            }
            next = (size_t)(at - lines.begin()) + 1;
        }
    }
    if (step == StepLimit) {
        return "the script does not end";
    }
    // What a started interpreter runs: "for /l %i in (first,step,last) do <command>", its
    // command ("@..." or "(...)") once for each number, in the same world.
    for (const std::string& command : interpreter.started) {
        Interpreter second = interpreter;  // its own: it has not ended, and starts nothing yet
        second.ended = false;
        second.started.clear();
        std::string failure = RunCountedLoop(second, command);
        if (!failure.empty()) {
            return failure;
        }
        if (!second.started.empty()) {
            return "a started interpreter starts another";
        }
    }
    return "";
}

}  // namespace sim
