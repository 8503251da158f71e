// The command tree on CLI11. CLI11 lays out the help; the texts, the error line
// ("Error: " and the text, then the usage, on standard error) and the exit statuses are
// ours.
#include "app/app.hpp"
#include "app/build_info.hpp"
#include "app/completion.hpp"
#include "app/help.hpp"
#include "core/text.hpp"
#include "log/logger.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <optional>

namespace quorvex::app {
namespace {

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
    "  quorvex config get";
constexpr const char* kConfigFlagHelp = "config file (default is $HOME/.quorvex.yaml)";
constexpr const char* kResetHelp = "Starts retrieving back from 0 and ignores startAt";
constexpr const char* kVersionHelp = "Print the version and exit";

// Prints a command's long text (or its short text) at the top of its help, the way
// people expect a command's own help page to start.
class LongTextFormatter : public CLI::Formatter {
public:
    std::map<const CLI::App*, std::string> longTexts;

    std::string make_description(const CLI::App* app) const override {
        auto it = longTexts.find(app);
        std::string text = it != longTexts.end() ? it->second : app->get_description();
        return text.empty() ? "" : text + "\n\n";
    }
};

struct Tree {
    CLI::App root{kRootShort, "quorvex"};
    CLI::App* completion = nullptr;
    CLI::App* config = nullptr;
    CLI::App* get = nullptr;
    CLI::App* help = nullptr;
    CLI::App* migrateAM = nullptr;
    CLI::App* pushIssues = nullptr;
    std::shared_ptr<LongTextFormatter> formatter = std::make_shared<LongTextFormatter>();

    Tree(Flags& flags, const BuildInfo& build) {
        root.formatter(formatter);
        formatter->longTexts[&root] = kRootLong;
        root.add_option("--config", flags.cfgFile, kConfigFlagHelp);
        root.add_flag("-t,--toggle", flags.toggle, "Help message for toggle");
        root.set_version_flag("-v,--version", VersionText(build), kVersionHelp);
        root.require_subcommand(0, 1);
        root.allow_extras();

        // Listed in name order, as help shows them.
        completion = add(root,
                         "completion",
                         "Generate the autocompletion script for the specified shell",
                         "Prints a script that completes the commands and flags of quorvex.\n"
                         "Load it in bash with: source <(quorvex completion bash)",
                         flags);
        config = add(root, "config", "Project Configurations", "", flags);
        config->require_subcommand(0, 1);
        get = add(*config,
                  "get",
                  "Get Project Configurations",
                  "This command will retrieve jira project configurations based on the initial "
                  "configurations set on the config file. This requires the Jira URL's and "
                  "authentication already set in the config.",
                  flags);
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
        pushIssues = add(root,
                         "pushIssues",
                         "Pushes Issues Server To Server",
                         "Currently reads server info and project info on a config file.\n\n"
                         "\tThis can be later updated to have dynamic saving and configuration",
                         flags);
        pushIssues->add_flag("-r,--reset", flags.resetFlag, kResetHelp);
        pushIssues->add_flag("--full",
                             flags.fullFlag,
                             "Sync every issue, also those unchanged since their last sync");
    }

    // --config is valid on every command: each carries its own copy bound to the same value.
    CLI::App* add(CLI::App& parent,
                  const std::string& name,
                  const std::string& shortText,
                  const std::string& longText,
                  Flags& flags) {
        CLI::App* sub = parent.add_subcommand(name, shortText);
        sub->formatter(formatter);
        if (!longText.empty()) {
            formatter->longTexts[sub] = longText;
        }
        sub->add_option("--config", flags.cfgFile, kConfigFlagHelp);
        sub->allow_extras();
        return sub;
    }

    // The deepest command the arguments selected.
    CLI::App* selected() {
        CLI::App* cmd = &root;
        while (!cmd->get_subcommands().empty()) {
            cmd = cmd->get_subcommands().front();
        }
        return cmd;
    }
};

void printHelp(const CLI::App* cmd) {
    std::fputs(HelpText(cmd).c_str(), stdout);
    std::fflush(stdout);
}

// Arguments CLI11 could not place: positionals are accepted and ignored, anything that
// looks like a flag is an unknown flag.
std::optional<std::string> unknownFlag(const std::vector<std::string>& extras) {
    for (const auto& arg : extras) {
        if (arg.size() > 1 && arg[0] == '-') {
            if (arg[1] == '-') {
                return Sprintf("unknown flag: %s", arg.substr(0, arg.find('=')));
            }
            return Sprintf("unknown shorthand flag: '%s' in %s", arg.substr(1, 1), arg);
        }
    }
    return std::nullopt;
}

int runHelpCommand(Tree& tree) {
    auto args = tree.help->remaining();
    CLI::App* target = &tree.root;
    for (const auto& name : args) {
        if (!name.empty() && name[0] == '-') {
            continue;
        }
        CLI::App* next = nullptr;
        for (CLI::App* sub : target->get_subcommands({})) {
            if (sub->get_name() == name) {
                next = sub;
            }
        }
        if (next == nullptr) {
            std::printf("Unknown help topic %s\n", Quote(name).c_str());
            printHelp(&tree.root);
            return 0;
        }
        target = next;
    }
    printHelp(target);
    return 0;
}

int runRunnable(Tree& tree, CLI::App* cmd, Context& ctx) {
    initConfig(ctx);
    initLogging(ctx);
    if (cmd == tree.pushIssues) {
        return runPushIssues(ctx);
    }
    if (cmd == tree.migrateAM) {
        return runMigrateAM(ctx);
    }
    if (auto st = runConfigGet(ctx); !st) {
        return CommandError(cmd, st.error().text());
    }
    return 0;
}

} // namespace

std::string VersionText(const BuildInfo& build) {
    std::string text = "quorvex " + std::string(build.version);
    if (!build.commit.empty()) {
        text += " (commit " + std::string(build.commit) + ")";
    }
    return text;
}

std::string HelpText(const CLI::App* cmd) {
    std::string path = cmd->get_name();
    for (const CLI::App* p = cmd->get_parent(); p != nullptr; p = p->get_parent()) {
        path = p->get_name() + " " + path;
    }
    return cmd->get_formatter()->make_help(cmd, path, CLI::AppFormatMode::Normal);
}

int CommandError(const CLI::App* cmd, const std::string& text) {
    std::fprintf(stderr, "Error: %s\n%s", text.c_str(), HelpText(cmd).c_str());
    std::fflush(stderr);
    log::Info(text);
    return 1;
}

int Execute(int argc, const char* const* argv, const BuildInfo& build) {
    Context ctx;
    Tree tree(ctx.flags, build);
    try {
        tree.root.parse(argc, argv);
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::CallForHelp&) {
        printHelp(tree.selected());
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        printHelp(&tree.root);
        return 0;
    } catch (const CLI::ParseError& e) {
        return CommandError(tree.selected(), e.what());
    }

    CLI::App* cmd = tree.selected();
    auto extras = cmd->remaining();
    if (cmd == &tree.root && !extras.empty()) {
        if (auto flag = unknownFlag(extras)) {
            return CommandError(cmd, *flag);
        }
        return CommandError(cmd, Sprintf("unknown command %q for %q", extras.front(), "quorvex"));
    }
    if (auto flag = unknownFlag(extras); flag && cmd != tree.help && cmd != tree.completion) {
        return CommandError(cmd, *flag);
    }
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
