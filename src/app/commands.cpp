// The command tree on CLI11. CLI11 lays out the help; the texts, the error line
// ("Error: " and the text, then the usage, on standard error) and the exit statuses are
// ours.
#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/completion.hpp"
#include "app/exit_status.hpp"
#include "app/help.hpp"
#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/jql.hpp"
#include "log/logger.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <optional>

namespace quorvex::app {
namespace {

// The root's constructor description; the root's own help page shows kRootLong instead, because
// the formatter finds a long text for the root.
constexpr const char* kRootShort = "A brief description of your application";
constexpr const char* kRootLong =
    "quorvex keeps two Jira sites in step: it reads one YAML configuration file,\n"
    "pages through the issues of a source project and creates or updates their twins\n"
    "in a target project, with comments, attachments and workflow status as\n"
    "configured. All sync state lives on the issues; a failed run exits with status 1.\n"
    "\n"
    "Configuration: the file named by --config; without it, the first one found in\n"
    "the home directory ($HOME) of .quorvex.json, .toml, .yaml, .yml, .properties,\n"
    ".props, .prop, .hcl, .dotenv, .env, .ini and then .quorvex itself. Whatever its\n"
    "name, the file is read as YAML.\n"
    "\n"
    "Examples:\n"
    "  # push the source project's issues as sync.yaml configures\n"
    "  quorvex pushIssues --config sync.yaml\n"
    "  # print both projects' configuration, for writing the mappings of the file\n"
    "  quorvex config get\n"
    "  # the mapping sections themselves, then the file checked against both sites\n"
    "  quorvex config get --format yaml > mappings.yaml\n"
    "  quorvex config check";
constexpr const char* kConfigFlagHelp = "config file (default is $HOME/.quorvex.yaml)";
constexpr const char* kLogFileHelp =
    "file the log of a push, check or report is appended to (default: the configuration's "
    "logs.file, else ./quorvex.log); help, --version and completion never write it";
constexpr const char* kResetHelp = "Starts retrieving back from 0 and ignores startAt";
constexpr const char* kVersionHelp = "Print the version and exit";
constexpr const char* kWaitHelp =
    "When another run of the same pair of projects is in progress, wait up to SECONDS for it "
    "to end instead of stopping at once";
constexpr const char* kSummaryJSONHelp =
    "At the end of the run, also a failed or interrupted one, write its summary to FILE as one "
    "JSON object";
// The exit statuses listed here mirror the constants in exit_status.hpp (1, 3, 4 and
// InterruptedStatus), so a change to either must be made in both; status 2 is named in the help of
// --plan.
constexpr const char* kPushLong =
    "Currently reads server info and project info on a config file.\n\n"
    "\tThis can be later updated to have dynamic saving and configuration\n"
    "\n"
    "One run at a time per pair of projects: a run that finds another run of the same\n"
    "source and target projects in progress stops at once, or with --wait waits for it.\n"
    "SIGINT or SIGTERM stops a run cleanly once the issue in flight is done; a second\n"
    "one stops it at once.\n"
    "\n"
    "Exit status:\n"
    "  0    every issue was pushed\n"
    "  1    some issues failed, or the push stopped on an error\n"
    "  3    the configuration or the start-up failed: nothing was done\n"
    "  4    another run of the same pair of projects holds the lock\n"
    "  130  interrupted by SIGINT (143 by SIGTERM): the next run goes on from there";

// Prints a command's long text (or its short text) at the top of its help, the way
// people expect a command's own help page to start.
class LongTextFormatter : public CLI::Formatter {
public:
    // Long texts keyed by command; a command with no entry here falls back to its short
    // description in make_description.
    std::map<const CLI::App*, std::string> longTexts;

    // Replaces the description block of every page this formatter lays out. Example: config was
    // added with an empty long text, so it has no entry, and its page starts with "Project
    // Configurations" and a blank line; an empty text yields nothing, so no stray blank lines
    // appear.
    std::string make_description(const CLI::App* app) const override {
        auto it = longTexts.find(app);
        std::string text = it != longTexts.end() ? it->second : app->get_description();
        return text.empty() ? "" : text + "\n\n";
    }
};

// Holds the whole command tree for one parse: root owns the subcommands, and the raw pointers kept
// here are what Execute and runRunnable compare the selected command against. One formatter is
// shared by every command, so all long texts live in one map.
struct Tree {
    CLI::App root{kRootShort, "quorvex"};
    CLI::App* completion = nullptr;
    CLI::App* config = nullptr;
    CLI::App* check = nullptr;
    CLI::App* get = nullptr;
    CLI::App* help = nullptr;
    CLI::App* migrateAM = nullptr;
    CLI::App* pushIssues = nullptr;
    std::shared_ptr<LongTextFormatter> formatter = std::make_shared<LongTextFormatter>();

    // Every option binds straight into flags, so parsing fills the caller's flags and nothing is
    // copied afterwards.
    Tree(Flags& flags, const BuildInfo& build) {
        root.formatter(formatter);
        formatter->longTexts[&root] = kRootLong;
        root.add_option("--config", flags.cfgFile, kConfigFlagHelp);
        root.add_option("--log-file", flags.logFile, kLogFileHelp);
        root.add_flag("-t,--toggle", flags.toggle, "Help message for toggle");
        // Makes parse throw CLI::CallForVersion carrying VersionText, which Execute prints to
        // standard output with status 0.
        root.set_version_flag("-v,--version", VersionText(build), kVersionHelp);
        // Zero or one subcommand: with none, Execute prints the root's help and exits 0.
        root.require_subcommand(0, 1);
        // Unplaced arguments are kept in remaining() instead of failing the parse, so Execute can
        // word unknown flags and commands itself.
        root.allow_extras();

        // Listed in name order, as help shows them.
        completion = add(root,
                         "completion",
                         "Generate the autocompletion script for the specified shell",
                         "Prints a script that completes the commands and flags of quorvex.\n"
                         "Load it in bash with: source <(quorvex completion bash)",
                         flags);
        // Only a group: config without check or get prints its own help in Execute.
        config = add(root, "config", "Project Configurations", "", flags);
        config->require_subcommand(0, 1);
        check = add(*config,
                    "check",
                    "Check the configuration against both sites",
                    "Reads both sites and checks the configuration against them: every mapped\n"
                    "issue type, request type, custom field (and whether the tool converts its\n"
                    "source type into its target type), priority, status, transition, security\n"
                    "level and user must exist on its side; keys no reader knows and values of\n"
                    "the wrong kind are named. One line per finding; the exit status is 1 when a\n"
                    "finding would fail a run, else 0. Nothing is written to either site.",
                    flags);
        get = add(*config,
                  "get",
                  "Get Project Configurations",
                  "This command will retrieve jira project configurations based on the initial "
                  "configurations set on the config file. This requires the Jira URL's and "
                  "authentication already set in the config.\n\n"
                  "Only the two sites (host, port, scheme, path, auth) and the project keys\n"
                  "need to be set. With --format yaml it prints the mapping sections of the\n"
                  "configuration file (issue types, epic fields, request types, priorities, a\n"
                  "workflow mapping) with the ids it found, ready to merge into the file; the\n"
                  "log then goes to standard error.",
                  flags);
        // Any other value fails the parse, and Execute turns that ParseError into a CommandError
        // on the page of the command being parsed.
        get->add_option("--format",
                        flags.format,
                        "text: the report of both sites; yaml: the mapping sections, ready to "
                        "paste")
            ->check(CLI::IsMember({"text", "yaml"}));
        // No options beyond the shared two; the topic names reach runHelpCommand as extras.
        help = add(root, "help", "Help about any command", "", flags);
        migrateAM = add(root,
                        "migrateAM",
                        "Migrate Script for Ostrel AM Project",
                        "Migrates Permission Request Issues to Employee Issues",
                        flags);
        migrateAM->add_flag("-r,--reset", flags.resetFlag, kResetHelp);
        migrateAM->add_flag("-p,--preFillRequired",
                            flags.preFillRequired,
                            "Adds pre-filled default data for required fields if it is empty");
        migrateAM->add_flag("-d,--dryRun", flags.dryRun, "Execute a dry run");
        pushIssues = add(root, "pushIssues", "Pushes Issues Server To Server", kPushLong, flags);
        // migrateAM and pushIssues bind -r to the same resetFlag field.
        pushIssues->add_flag("-r,--reset", flags.resetFlag, kResetHelp);
        pushIssues->add_flag("--full",
                             flags.fullFlag,
                             "Sync every issue, also those unchanged since their last sync");
        // Negative seconds fail the parse; zero is accepted.
        pushIssues->add_option("--wait", flags.waitSeconds, kWaitHelp)
            ->type_name("SECONDS")
            ->check(CLI::NonNegativeNumber);
        pushIssues->add_option("--summary-json", flags.summaryJson, kSummaryJSONHelp)
            ->type_name("FILE");
        // 0 or any value above config::kMaxJobs fails the parse.
        pushIssues
            ->add_option("--jobs",
                         flags.jobs,
                         "sync up to N issues of a page at once (over syncSettings.jobs, "
                         "default 4); 1 syncs them one after the other")
            ->type_name("N")
            ->check(CLI::Range(1, static_cast<int>(config::kMaxJobs)));
        pushIssues->add_flag(
            "--plan",
            flags.plan,
            "read both sites and write nothing: print, per issue, what a run would write "
            "(issues to create, fields to edit, comments and files to copy to either side, "
            "transitions, links, properties) and why an issue is skipped, then a summary; the "
            "log goes to standard error. Exit status 0: nothing to write, 2: a run would "
            "write, 1: errors");
        // Repeatable into a vector; the keys are checked only later, in runRunnable, where giving
        // them together with --jql is an error.
        pushIssues->add_option(
            "--issue",
            flags.issueKeys,
            "push this source issue (a key such as SRC-12; repeatable) instead of the "
            "configured selection; the rules of pushJQL apply: parents and epics first, at most "
            "five issues");
        pushIssues->add_option(
            "--jql",
            flags.jql,
            "push the source issues this JQL query selects instead of the configured pushJQL, by "
            "the same rules: parents and epics first, at most five issues");
    }

    // --config and --log-file are valid on every command: each carries its own copies bound to
    // the same values.
    CLI::App* add(CLI::App& parent,
                  const std::string& name,
                  const std::string& shortText,
                  const std::string& longText,
                  Flags& flags) {
        // The shared formatter is set on each subcommand, so its long text, registered just below,
        // replaces the short one at the top of its page.
        CLI::App* sub = parent.add_subcommand(name, shortText);
        sub->formatter(formatter);
        if (!longText.empty()) {
            formatter->longTexts[sub] = longText;
        }
        // Binding to the same fields as the root's copies means both `quorvex --config f
        // pushIssues` and `quorvex pushIssues --config f` set flags.cfgFile.
        sub->add_option("--config", flags.cfgFile, kConfigFlagHelp);
        sub->add_option("--log-file", flags.logFile, kLogFileHelp);
        // As on the root: leftovers are judged by Execute, not by CLI11.
        sub->allow_extras();
        return sub;
    }

    // The deepest command the arguments selected.
    CLI::App* selected() {
        // Starts at the root and follows parsed subcommands; get_subcommands() with no filter
        // returns only those parsed, and require_subcommand(0, 1) leaves at most one per level.
        // Example: `config get --format yaml` walks root, config, get.
        CLI::App* cmd = &root;
        while (!cmd->get_subcommands().empty()) {
            cmd = cmd->get_subcommands().front();
        }
        return cmd;
    }
};

// Requested help goes to standard output, unlike the copy CommandError writes to standard error;
// the flush puts the page out before the exit status is returned.
void printHelp(const CLI::App* cmd) {
    std::fputs(HelpText(cmd).c_str(), stdout);
    std::fflush(stdout);
}

// Arguments CLI11 could not place: positionals are accepted and ignored, anything that
// looks like a flag is an unknown flag.
std::optional<std::string> unknownFlag(const std::vector<std::string>& extras) {
    // Reports only the first flag-like extra. Example: extras {"foo", "--bar=1", "-x"} skip foo
    // and return "unknown flag: --bar", keeping only the part before '='.
    for (const auto& arg : extras) {
        // A lone "-" is one character long, so it counts as a positional.
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg[1] == '-') {
                return Sprintf("unknown flag: %s", arg.substr(0, arg.find('=')));
            }
            // Names only the first letter after the dash: "-xz" gives "unknown shorthand flag: 'x'
            // in -xz".
            return Sprintf("unknown shorthand flag: '%s' in %s", arg.substr(1, 1), arg);
        }
    }
    return std::nullopt;
}

int runHelpCommand(Tree& tree) {
    // The topic words are left unplaced on the help command, because it allows extras.
    auto args = tree.help->remaining();
    CLI::App* target = &tree.root;
    for (const auto& name : args) {
        // Flags among the topic words are skipped, so `help --foo config` still shows config's
        // page.
        if (!name.empty() && name[0] == '-') {
            continue;
        }
        CLI::App* next = nullptr;
        // An empty filter lists every subcommand, parsed or not, unlike the call in
        // Tree::selected.
        for (CLI::App* sub : target->get_subcommands({})) {
            if (sub->get_name() == name) {
                next = sub;
            }
        }
        // An unknown topic is not an error: the message and the root's help go to standard output,
        // and the status stays 0.
        if (next == nullptr) {
            std::printf("Unknown help topic %s\n", Quote(name).c_str());
            printHelp(&tree.root);
            return 0;
        }
        // Each word descends one level: `help config check` ends on check's page.
        target = next;
    }
    printHelp(target);
    return 0;
}

// Reached only for check, get, migrateAM and pushIssues, because Execute has already dealt with
// the root, config, help and completion.
int runRunnable(Tree& tree, CLI::App* cmd, Context& ctx) {
    // The selection flags are checked before StartUp or runPushIssues runs, so a bad combination
    // fails before either site is read.
    if (!ctx.flags.issueKeys.empty() && !ctx.flags.jql.empty()) {
        return CommandError(cmd, "--issue and --jql select the issues two ways: give one of them");
    }
    if (!ctx.flags.issueKeys.empty()) {
        // IssueKeysJQL is called here only to reject malformed keys; its query is dropped.
        if (auto keys = jira::IssueKeysJQL(ctx.flags.issueKeys); !keys) {
            return CommandError(cmd, "--issue: " + keys.error().text());
        }
    }
    // Redirected before anything logs; --plan is registered only on pushIssues, so only that
    // command can set it.
    if ((cmd == tree.get && ctx.flags.format == "yaml") || ctx.flags.plan) {
        // Standard output carries the sections (or the plan) alone, so they can go straight to
        // a file.
        LogToStandardError();
    }
    // pushIssues skips the StartUp call below; runPushIssues is handed the context as it stands.
    if (cmd == tree.pushIssues) {
        return runPushIssues(ctx);
    }
    // What StartUp reads depends on the command: Sites for get, Check for check, and Run for
    // migrateAM, the only other command reaching this line.
    if (!StartUp(ctx,
                 cmd == tree.get     ? Reading::Sites
                 : cmd == tree.check ? Reading::Check
                                     : Reading::Run)) {
        // A failed start-up is status 3, with nothing done.
        return kExitStartUp;
    }
    if (cmd == tree.migrateAM) {
        return runMigrateAM(ctx);
    }
    if (cmd == tree.check) {
        return runConfigCheck(ctx);
    }
    // By elimination only get reaches here; its error goes through CommandError with status 1, and
    // success is 0.
    if (auto st = runConfigGet(ctx); !st) {
        return CommandError(cmd, st.error().text());
    }
    return 0;
}

} // namespace

// "quorvex " and the version, then " (commit …)" only when the build recorded a commit.
std::string VersionText(const BuildInfo& build) {
    std::string text = "quorvex " + std::string(build.version);
    if (!build.commit.empty()) {
        text += " (commit " + std::string(build.commit) + ")";
    }
    return text;
}

// Prefixes the names of all ancestors, so get's usage line reads "quorvex config get", the root
// being named quorvex in Tree; calling the formatter on cmd itself lays out that command's own
// page.
std::string HelpText(const CLI::App* cmd) {
    std::string path = cmd->get_name();
    for (const CLI::App* p = cmd->get_parent(); p != nullptr; p = p->get_parent()) {
        path = p->get_name() + " " + path;
    }
    return cmd->get_formatter()->make_help(cmd, path, CLI::AppFormatMode::Normal);
}

int CommandError(const CLI::App* cmd, const std::string& text) {
    // The error line comes first, then the command's full help page, both on standard error, so
    // standard output stays free for piped output.
    std::fprintf(stderr, "Error: %s\n%s", text.c_str(), HelpText(cmd).c_str());
    std::fflush(stderr);
    // The same text also reaches the log at info level.
    log::Info(text);
    return kExitFailed;
}

int Execute(int argc, const char* const* argv, const BuildInfo& build) {
    // Declared before tree, so the flags the tree binds to outlive it.
    Context ctx;
    Tree tree(ctx.flags, build);
    try {
        // On success parse has filled ctx.flags; every outcome it signals by exception ends in one
        // of the handlers below with an exit status.
        tree.root.parse(argc, argv);
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::CallForHelp&) {
        // The deepest command parsed when --help was met, so `quorvex config get --help` shows
        // get's page.
        printHelp(tree.selected());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        printHelp(&tree.root);
        return 0;
    } catch (const CLI::ParseError& e) {
        // A parse failure, such as a bad --format or --jobs value, is shown on the page of the
        // command being parsed, with status 1.
        return CommandError(tree.selected(), e.what());
    }

    CLI::App* cmd = tree.selected();
    // Only the selected command's own leftovers are looked at.
    auto extras = cmd->remaining();
    // Leftovers on the root mean a mistyped command or an unknown flag given before any command:
    // `quorvex pushIsues` is an unknown command, `quorvex --bogus` an unknown flag.
    if (cmd == &tree.root && !extras.empty()) {
        if (auto flag = unknownFlag(extras)) {
            return CommandError(cmd, *flag);
        }
        return CommandError(cmd, Sprintf("unknown command %q for %q", extras.front(), "quorvex"));
    }
    // help and completion accept any extras, since those words are topics and shell names; for
    // every other command a flag-like extra is an error, and positionals are ignored.
    if (auto flag = unknownFlag(extras); flag && cmd != tree.help && cmd != tree.completion) {
        return CommandError(cmd, *flag);
    }
    // The root and the config group do nothing by themselves: their help goes out with status 0.
    if (cmd == &tree.root || cmd == tree.config) {
        printHelp(cmd);
        return 0;
    }
    if (cmd == tree.help) {
        return runHelpCommand(tree);
    }
    if (cmd == tree.completion) {
        return RunCompletion(tree.root, extras);
    }
    return runRunnable(tree, cmd, ctx);
}

} // namespace quorvex::app
