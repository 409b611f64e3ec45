// What kivo-cli and printer-sim say about a command line they cannot take:
// the word or option that is wrong, by name. CLI11 checks a command's
// required options before the words it did not know, so "--port is
// required" would hide the real mistake in `kivo-cli upload --prot COM1`;
// the words it kept aside are named first.
#pragma once

#include <CLI/CLI.hpp>

#include "settings/display_text.h"

#include <string>
#include <vector>

namespace kivo::tools {

// The first word `app` (or the command it ran) did not know, in a sentence;
// empty when every word was known.
inline std::string UnknownArgumentText(const CLI::App& app) {
    for (const CLI::App* command : app.get_subcommands()) {
        const std::vector<std::string> words = command->remaining();
        if (!words.empty()) {
            const std::string& word = words.front();
            return command->get_name() + ": " +
                   (word.size() > 1 && word.front() == '-' ? "unknown option '" + word + "'"
                                                           : "unexpected argument '" + word + "'");
        }
    }
    const std::vector<std::string> words = app.remaining();
    if (words.empty()) {
        return std::string();
    }
    const std::string& word = words.front();
    if (word.size() > 1 && word.front() == '-') {
        return "unknown option '" + word + "'";
    }
    // A program of commands that ran none: the word stood where a command goes.
    const std::vector<const CLI::App*> commands = app.get_subcommands([](const CLI::App*) { return true; });
    if (app.get_subcommands().empty() && !commands.empty()) {
        std::string names;
        for (const CLI::App* command : commands) {
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        return "unknown command '" + word + "' (the commands are " + names + ")";
    }
    return "unexpected argument '" + word + "'";
}

// The message for a command line that failed to parse: the unknown word if
// there was one, else CLI11's own words.
inline std::string UsageErrorText(const CLI::App& app, const CLI::ParseError& error) {
    // The words are the user's own, or a script's: shown safe for a terminal.
    const std::string unknown = UnknownArgumentText(app);
    return DisplayLines(unknown.empty() ? std::string(error.what()) : unknown);
}

}  // namespace kivo::tools
