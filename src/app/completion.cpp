/*
 * Generates a bash completion script from the command tree itself, so new commands and options
 * complete without editing the script. addCases walks the tree depth first and emits one case arm
 * per command path, with a word list that wordsOf builds from the subcommand names and the long
 * and short option names. The generated script rebuilds that path from the typed non-flag words,
 * skipping the value after --config, and offers the matching arm's words. RunCompletion chooses
 * between help, an error and the script.
 */
#include "app/completion.hpp"

#include "app/help.hpp"
#include "core/text.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace quorvex::app {
namespace {

std::string wordsOf(const CLI::App& cmd) {
    std::string words;
    // Joins with single spaces and no leading space: the first word stands alone, and later ones
    // follow a space.
    auto add = [&](const std::string& w) { words += (words.empty() ? "" : " ") + w; };
    // An empty filter lists every subcommand, not only parsed ones.
    for (const CLI::App* sub : cmd.get_subcommands({})) {
        add(sub->get_name());
    }
    for (const CLI::Option* opt : cmd.get_options()) {
        for (const auto& n : opt->get_lnames()) {
            add("--" + n);
        }
        for (const auto& n : opt->get_snames()) {
            add("-" + n);
        }
    }
    return words;
}

void addCases(const CLI::App& cmd, const std::string& path, std::string& out) {
    out += Sprintf("        %s) words=%s ;;\n", Quote(path), Quote(wordsOf(cmd)));
    for (const CLI::App* sub : cmd.get_subcommands({})) {
        // Paths join names with spaces, starting from the empty root path: "", "config", "config
        // check", which matches what the script builds from the typed words.
        addCases(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
    }
}

} // namespace

std::string BashCompletion(const CLI::App& root) {
    std::string cases;
    addCases(root, "", cases);
    return "# bash completion for quorvex\n"
           "_quorvex() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
           "    local prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    if [[ \"$prev\" == \"--config\" ]]; then\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local path=\"\" skip=0 i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        if ((skip)); then skip=0; continue; fi\n"
           "        case \"${COMP_WORDS[i]}\" in\n"
           "            --config) skip=1 ;;\n"
           "            -*) ;;\n"
           "            *) path=\"${path:+$path }${COMP_WORDS[i]}\" ;;\n"
           "        esac\n"
           "    done\n"
           "    local words=\"\"\n"
           "    case \"$path\" in\n"
           + cases
           + "        *) words=\"--config --help -h\" ;;\n"
             "    esac\n"
             "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
             "}\n"
             "complete -F _quorvex quorvex\n";
}

int RunCompletion(const CLI::App& root, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    for (const auto& a : args) {
        // Anything not starting with '-' is taken as a shell name, including an empty argument.
        if (a.empty() || a[0] != '-') {
            positional.push_back(a);
        }
    }
    const CLI::App* self = root.get_subcommand("completion");
    // With no shell given, the command's help goes to standard output with status 0.
    if (positional.empty()) {
        std::fputs(HelpText(self).c_str(), stdout);
        return 0;
    }
    if (positional.front() != "bash") {
        return CommandError(self,
                            Sprintf("unsupported shell %q (supported: bash)", positional.front()));
    }
    std::fputs(BashCompletion(root).c_str(), stdout);
    return 0;
}

} // namespace quorvex::app
