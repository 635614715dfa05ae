/*
 * Holds plenart-cli's help texts and turns its arguments into Settings. ParseArguments does not
 * recognise help or --help, so the caller must ask HelpAsked first. After the command name, each
 * argument is either a file or an option. Options are looked up in one table, made of the general
 * rules followed by the listing rules, keeping only rules that apply to the command. Each rule's
 * apply writes into Settings and returns an error text, or "" on success. After every argument has
 * been read, rules that tie options together are checked, so the order of the options never
 * matters.
 */
#include "cli/arguments.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

namespace plenart::cli {

// This text is a literal of its own and is not built from kListingHelp or kProcessingHelp. A
// change to an option's wording must be made here as well as there.
const char kUsage[] =
    "usage: plenart-cli info [--json] [--loudness] [LISTING]... FILE...\n"
    "       plenart-cli normalize [--level DB] [--album] [OPTION]... FILE...\n"
    "       plenart-cli normalize --loudness LUFS [--true-peak DBTP] [--album] [OPTION]... FILE...\n"
    "       plenart-cli compress [OPTION]... FILE...\n"
    "       plenart-cli undo [--dry-run] [--json] [RUN-ID] | undo --list [--json]\n"
    "       plenart-cli COMMAND --help | help COMMAND | --help | --version\n"
    "\n"
    "Changes the loudness of PCM and float WAV files.\n"
    "  info       show each file's sample rate, resolution, channels, byte rate and size\n"
    "  normalize  move each file's peak onto DB (-90 to 0.3, default 0.1); the peak\n"
    "             lands at DB - 0.31 dBFS (0.1: -0.21 dBFS, -6: -6.31 dBFS)\n"
    "  compress   ride a limiter gain over each file\n"
    "  undo       put back the originals of the last run not yet undone (or of\n"
    "             RUN-ID) from the Trash, where a file still holds that run's\n"
    "             result; --list shows the runs, newest first. Only runs with\n"
    "             --trash-originals (and the window's) can be undone.\n"
    "Options:\n"
    "  --json             one JSON object per line and file, instead of text\n"
    "  info --loudness    also measure each file's integrated loudness and true peak\n"
    "                     (reads the whole file)\n"
    "  normalize --loudness LUFS\n"
    "                     move each file's integrated loudness onto LUFS (-70 to 0;\n"
    "                     -23 broadcast, -16 podcasts, -14 streaming); not with --level\n"
    "  --true-peak DBTP   the ceiling for the true peak after the gain (-20 to 0,\n"
    "                     default -1)\n"
    "  normalize --album  the files are one album and keep their levels to each\n"
    "                     other: all take one gain, that moves the highest peak\n"
    "                     among them onto DB, or with --loudness their loudness\n"
    "                     as one programme onto LUFS\n"
    "Options of normalize and compress:\n"
    "  --jobs N           process N files at once (default: one per processor);\n"
    "                     the rows still come in the order of the files\n"
    "  --dry-run          print the lines a run would print, and change nothing\n"
    "  --trash-originals  keep each original in the desktop's Trash\n"
    "  --output-dir DIR   write each result into DIR (made if missing) under its\n"
    "                     file's name, and leave the originals as they are\n"
    "  --overwrite        with --output-dir: replace a file of that name in DIR\n"
    "                     (without it, that file fails and stays as it is)\n"
    "  --no-sync          do not wait for the disk: faster, but a power cut may\n"
    "                     leave a file empty or damaged (for scratch files only)\n"
    "  -q, --quiet        no row per file; errors and the summary stay\n"
    "  --summary          the summary also when standard error is no terminal\n"
    "Listing (info, normalize and compress):\n"
    "  A folder stands for its .wav files (any case), sorted by name; one that\n"
    "  holds none is refused as before.\n"
    "  -r, --recursive    also the .wav files in its subfolders, never through a\n"
    "                     symbolic link to a folder\n"
    "  --one-file-system  with -r, stay on the folder's own file system\n"
    "  --files-from FILE  also the names in FILE, one a line (-: standard input)\n"
    "  -0, --null         with --files-from, the names end with NUL, not newline\n"
    "One invocation is one run: one record, undone as one.\n"
    "Each file is replaced whole by its result; one that cannot be replaced\n"
    "without changing what it is (other hard links, a read-only folder, owner or\n"
    "attributes that cannot be kept, a full disk) is rewritten in place, and a\n"
    "line on standard error says so, naming the file as given.\n"
    "For every file one line on standard output: the path, a tab, and the\n"
    "outcome; the path is written as `ls -b` writes it: tab, newline and\n"
    "backslash as \\t, \\n and \\\\, every other control byte and every byte that\n"
    "is not valid UTF-8 as \\ and three octal digits (\\033, \\377) or \\r and\n"
    "the like. On a terminal, or with --quiet or --summary, one line on standard\n"
    "error sums the run up. Every other message goes to standard error.\n"
    "Exit status: 0 all done, 1 a file was refused or failed, 2 usage error,\n"
    "128 + the signal's number when stopped by SIGINT, SIGTERM or SIGHUP.\n";

namespace {

// Appended to the help of info, normalize and compress, the three commands that take files.
const char kListingHelp[] =
    "  -r, --recursive    a folder also stands for the .wav files in its subfolders,\n"
    "                     never through a symbolic link to a folder\n"
    "  --one-file-system  with -r, stay on each folder's own file system\n"
    "  --files-from FILE  also the names in FILE, one a line (-: standard input)\n"
    "  -0, --null         with --files-from, the names end with NUL, not newline\n"
    "A folder stands for its .wav files (any case), sorted by name; one that holds\n"
    "none is refused, as a file that cannot be opened.\n";

// Appended to the help of normalize and compress only.
const char kProcessingHelp[] =
    "  --json             one JSON object per line and file, instead of text\n"
    "  --jobs N           process N files at once (default: one per processor)\n"
    "  --dry-run          print the lines a run would print, and change nothing\n"
    "  --trash-originals  keep each original in the desktop's Trash (undoable)\n"
    "  --no-sync          do not wait for the disk (for scratch files only)\n"
    "  -q, --quiet        no row per file; errors and the summary stay\n"
    "  --summary          the summary line also when standard error is no terminal,\n"
    "                     and with --json a last line {\"summary\": {...}}\n";

}  // namespace

// Gives a non-empty text for exactly four names. HelpAsked treats a non-empty text as the sign of
// a command, so a new command gets help only once it has a text here.
std::string CommandUsage(const std::string& command) {
    if (command == "info")
        return std::string(
                   "usage: plenart-cli info [--json] [--loudness] [LISTING]... FILE...\n"
                   "Shows each file's sample rate, resolution, channels, byte rate and size.\n"
                   "  --json             one JSON object per line and file, instead of text\n"
                   "  --loudness         also measure the integrated loudness (LUFS) and the true\n"
                   "                     peak (dBTP), the loudness range (LU) and the loudest\n"
                   "                     momentary and short-term loudness; reads the whole file\n") +
               kListingHelp;
    if (command == "normalize")
        return std::string(
                   "usage: plenart-cli normalize [--level DB] [OPTION]... FILE...\n"
                   "       plenart-cli normalize --loudness LUFS [--true-peak DBTP] [OPTION]... FILE...\n"
                   "Moves each file's peak, or its integrated loudness, onto a target.\n"
                   "  --level DB         -90 to 0.3, default 0.1. The peak lands at DB - 0.31 dBFS\n"
                   "                     (exactly 10^((DB + 90) / 20) on the 16-bit scale of\n"
                   "                     32768): 0.1 gives -0.21 dBFS, -6 gives -6.31 dBFS\n"
                   "  --loudness LUFS    -70 to 0 (-23 broadcast, -16 podcasts, -14 streaming);\n"
                   "                     not together with --level\n"
                   "  --true-peak DBTP   with --loudness: the true peak's ceiling (-20 to 0,\n"
                   "                     default -1)\n") +
               kProcessingHelp + kListingHelp;
    if (command == "compress")
        return std::string(
                   "usage: plenart-cli compress [OPTION]... FILE...\n"
                   "Rides a limiter gain over each file.\n") +
               kProcessingHelp + kListingHelp;
    // undo has a help text here, but CommandNamed does not know it, so ParseArguments reports it
    // as an unknown command.
    if (command == "undo")
        return "usage: plenart-cli undo [--dry-run] [--json] [RUN-ID]\n"
               "       plenart-cli undo --list [--json]\n"
               "Puts back the originals of the last run not yet undone (or of RUN-ID) from\n"
               "the Trash, where a file still holds that run's result. Only runs with\n"
               "--trash-originals (and the window's) can be undone.\n"
               "  --list             the runs, newest first\n"
               "  --dry-run          say what would be put back, and change nothing\n"
               "  --json             one JSON object per line\n";
    return {};
}

// For example, ["help"] gives "", ["help", "info"] gives "info", and ["normalize", "a.wav", "-h"]
// gives "normalize". ["normalize", "--", "-h"] gives nullopt, and so does ["help", "x"], which
// also sets *why.
std::optional<std::string> HelpAsked(const std::vector<std::string>& args, std::string* why) {
    if (args.empty()) return std::nullopt;
    if (args[0] == "help") {
        if (args.size() == 1) return std::string();
        if (args.size() == 2 && !CommandUsage(args[1]).empty()) return args[1];
        *why = args.size() == 2 ? "no help for '" + args[1] + "': not a command" : "help takes one command";
        return std::nullopt;
    }
    // A first word that is not a command gets no help here. This includes a bare --help or
    // --version, which yield nullopt.
    if (CommandUsage(args[0]).empty()) return std::nullopt;
    // The scan stops at "--", so a file named -h placed after it is not taken as a request for
    // help.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--help" || args[i] == "-h") return args[0];
    return std::nullopt;
}

namespace {

// Only these three names are parsed as commands; help and undo are not.
std::optional<CliCommand> CommandNamed(const std::string& name) {
    if (name == "info") return CliCommand::Info;
    if (name == "normalize") return CliCommand::Normalize;
    if (name == "compress") return CliCommand::Compress;
    return std::nullopt;
}

// A finite number from low to high, the whole text and nothing else.
bool ParseInRange(const std::string& text, double low, double high, double* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // The empty check is needed. On "", strtod stops at the beginning, which is also the end of
    // the text, so "" would otherwise pass as 0. strtod accepts "inf" and "nan", and isfinite
    // rejects them. Both bounds are inclusive.
    if (text.empty() || end != begin + text.size() || !std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
}

bool ParseJobs(const std::string& text, unsigned* jobs) {
    // At most four digits, so stoul can neither overflow nor meet a sign or a space. "9999" gets
    // through this test and then fails the check against kMaxJobs. "0" fails as below 1. "0008" is
    // taken as 8.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::stoul(text);
    if (v < 1 || v > kMaxJobs) return false;
    *jobs = static_cast<unsigned>(v);
    return true;
}

using Apply = std::function<std::string(Settings&, const std::string& value)>;  // "": accepted

// One row of the option table. The three flags say which commands the option is for, and apply
// stores its effect in Settings.
struct OptionRule {
    const char* name;
    // An option with a value accepts it both as the next argument and as name=value.
    const char* valueName;  // nullptr: takes no value
    bool forInfo;
    bool forProcessing;  // normalize and compress
    // Narrows forProcessing to normalize, keeping the option away from compress.
    bool normalizeOnly;
    Apply apply;

    bool appliesTo(CliCommand command) const {
        switch (command) {
            case CliCommand::Info: return forInfo;
            case CliCommand::Normalize: return forProcessing;
            case CliCommand::Compress: return forProcessing && !normalizeOnly;
        }
        // Reached only for a value outside the enum, which matches no rule.
        return false;
    }
};

// One name may stand twice, for different commands: the first rule that
// applies to the command wins.
const std::vector<OptionRule>& Options() {
    // --loudness has two rows: a flag for info and a valued option for normalize. compress matches
    // neither row, so there it is an unknown option.
    static const std::vector<OptionRule> options = {
        {"--json", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.json = true;
             return std::string();
         }},
        {"--level", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             // Recorded even when the value equals the default, so Conflicts still catches --level
             // 0.1 given together with --loudness.
             s.levelGiven = true;
             // s.level is written only when the number parses and lies in range.
             return ParseInRange(v, kMinLevel, kMaxLevel, &s.level)
                        ? std::string()
                        : "--level takes a number from -90 to 0.3, not '" + v + "'";
         }},
        {"--loudness", nullptr, true, false, false,
         [](Settings& s, const std::string&) {
             s.infoLoudness = true;
             return std::string();
         }},
        {"--loudness", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             double lufs = 0;
             if (!ParseInRange(v, -70.0, 0.0, &lufs))
                 return "--loudness takes a number from -70 to 0, not '" + v + "'";
             s.options.loudnessTarget = lufs;
             return std::string();
         }},
        {"--true-peak", "a number", false, true, true,
         [](Settings& s, const std::string& v) {
             // ParseInRange writes the ceiling only on success. ceilingGiven lets ParseArguments
             // demand --loudness after the loop.
             if (!ParseInRange(v, -20.0, 0.0, &s.options.truePeakCeiling))
                 return "--true-peak takes a number from -20 to 0, not '" + v + "'";
             s.ceilingGiven = true;
             return std::string();
         }},
        {"--album", nullptr, false, true, true,
         [](Settings& s, const std::string&) {
             s.album = true;
             return std::string();
         }},
        {"--output-dir", "a folder", false, true, false,
         [](Settings& s, const std::string& v) {
             // Refuses --output-dir= with nothing after the sign. The later checks read an empty
             // outputDir as "no output folder".
             if (v.empty()) return std::string("--output-dir needs a folder");
             s.outputDir = v;
             return std::string();
         }},
        {"--overwrite", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.overwrite = true;
             return std::string();
         }},
        {"--jobs", "a number", false, true, false,
         [](Settings& s, const std::string& v) {
             // On failure jobs keeps its old value, but the error ends the parse anyway.
             return ParseJobs(v, &s.jobs) ? std::string()
                                          : "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                                                ", not '" + v + "'";
         }},
        {"--dry-run", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.options.dryRun = true;
             return std::string();
         }},
        {"--no-sync", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.options.sync = false;
             return std::string();
         }},
        {"--trash-originals", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             // Refused together with --output-dir after the loop, because then the originals are
             // never replaced.
             s.options.trashOriginals = true;
             return std::string();
         }},
    };
    return options;
}

// Where the files come from, and how much is said: for every command that
// takes files.
const std::vector<OptionRule>& ListingOptions() {
    // Short and long spellings are separate rows with the same effect. -q, --quiet and --summary
    // are not for info, so info reports them as unknown.
    static const std::vector<OptionRule> options = {
        {"-r", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.recursive = true;
             return std::string();
         }},
        {"--recursive", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.recursive = true;
             return std::string();
         }},
        {"--one-file-system", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.oneFileSystem = true;
             return std::string();
         }},
        {"--files-from", "a file", true, true, false,
         [](Settings& s, const std::string& v) {
             if (v.empty()) return std::string("--files-from needs a file");
             // filesFrom holds a single source, so a second --files-from is refused instead of
             // replacing the first.
             if (s.filesFrom) return std::string("--files-from given twice");
             s.filesFrom = v;
             return std::string();
         }},
        {"-0", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.nullSeparated = true;
             return std::string();
         }},
        {"--null", nullptr, true, true, false,
         [](Settings& s, const std::string&) {
             s.nullSeparated = true;
             return std::string();
         }},
        {"-q", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.quiet = true;
             return std::string();
         }},
        {"--quiet", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.quiet = true;
             return std::string();
         }},
        {"--summary", nullptr, false, true, false,
         [](Settings& s, const std::string&) {
             s.summary = true;
             return std::string();
         }},
    };
    return options;
}

// Options that each make sense, but not together.
std::string Conflicts(const Settings& s) {
    // Each test checks a pair of settings, so it finds the clash whichever option came first.
    if (s.levelGiven && s.options.loudnessTarget) return "--level and --loudness do not go together";
    if (s.nullSeparated && !s.filesFrom) return "--null goes with --files-from";
    if (s.oneFileSystem && !s.recursive) return "--one-file-system goes with --recursive";
    return {};
}

}  // namespace

namespace {

const std::vector<OptionRule>& AllOptions() {
    // Built once, with the general rules first. For a name that appears in both tables and applies
    // to the command, the general rule is the one found.
    static const std::vector<OptionRule> all = [] {
        std::vector<OptionRule> rules = Options();
        const std::vector<OptionRule>& listing = ListingOptions();
        rules.insert(rules.end(), listing.begin(), listing.end());
        return rules;
    }();
    return all;
}

}  // namespace

std::string ParseArguments(const std::vector<std::string>& args, Settings& s) {
    if (args.empty()) return "no command given";
    const std::optional<CliCommand> command = CommandNamed(args[0]);
    if (!command) return "unknown command '" + args[0] + "'";
    s.command = *command;
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-", an empty argument and everything after "--" are files. So `info -` names a
        // file called "-".
        if (optionsDone || a.size() < 2 || a[0] != '-') {
            s.files.push_back(a);
            continue;
        }
        // "--" only ends the options; it is never stored as a file.
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        const OptionRule* rule = nullptr;
        std::string value;
        bool inline_ = false;
        for (const OptionRule& o : AllOptions()) {
            const std::string name = o.name;
            if (!o.appliesTo(s.command)) continue;
            // The rfind test checks for a name= prefix. Only rules that take a value can match
            // that way, so "--json=1" ends as an unknown option.
            if (a == name || (o.valueName && a.rfind(name + "=", 0) == 0)) {
                rule = &o;
                inline_ = a != name;
                // "--level=" hands an empty value to apply, and ParseInRange rejects it.
                if (inline_) value = a.substr(name.size() + 1);
                break;
            }
        }
        if (!rule) return "unknown option '" + a + "'";
        if (rule->valueName && !inline_) {
            // A valued option as the last argument fails, for example with "--jobs needs a
            // number".
            if (i + 1 >= args.size()) return std::string(rule->name) + " needs " + rule->valueName;
            // The next argument is taken as the value even when it starts with '-'. So `--level
            // -6` sets -6, and `--files-from -` reads standard input.
            value = args[++i];
        }
        // The first rejected value ends the parse. Options given more than once keep the last
        // value, except --files-from.
        if (std::string why = rule->apply(s, value); !why.empty()) return why;
    }
    // Checked after the loop, so `--true-peak -2 --loudness -16` is accepted in that order too.
    if (s.ceilingGiven && !s.options.loudnessTarget) return "--true-peak goes with --loudness";
    if (std::string why = Conflicts(s); !why.empty()) return why;
    if (s.overwrite && s.outputDir.empty()) return "--overwrite goes with --output-dir";
    if (!s.outputDir.empty() && s.options.trashOriginals)
        return "--trash-originals has nothing to keep with --output-dir: the originals stay as they are";
    // With --files-from, the file arguments may be left out.
    if (s.files.empty() && !s.filesFrom) return "no file given";
    return {};
}

}  // namespace plenart::cli
