/*
 * Builds the sentences that tell a user where settings are searched for and how to begin.
 * MissingAnswerMaskText joins the pieces the smaller functions make from the given environment,
 * while SettingsHelpText uses only general wording and needs no environment. Paths pass through
 * DisplayText before they enter a sentence.
 */
#include "settings/first_run.h"

#include <vector>

#include "settings/display_text.h"
#include "settings/system_places.h"

namespace kivo {

std::string SettingsPlacesText(const Environment& env, bool privileged) {
    std::string text;
    for (const std::string& place : SettingsPlaces(env, privileged)) {
        text += (text.empty() ? "" : ", ") + DisplayText(place);  // from the environment
    }
    return text;
}

std::string ExampleSettingsText(const Environment& env) {
    return "start from the example " + DisplayText(ExampleSettingsPath(env));
}

std::string SettingsHelpText() {
    return std::string("Settings: ") + SettingsPlacesInGeneral() + "; the example to start from: " +
           ExampleSettingsInGeneral() + ".";
}

std::string MissingAnswerMaskText(const Settings& settings, const Environment& env, bool privileged) {
    // Any mask that was set is enough here; its value is not judged.
    if (settings.answer_mask) return {};
    const std::string places =
        "The settings file is looked for at, in order: " + SettingsPlacesText(env, privileged) + ".";
    // LoadSettings leaves source empty when it finds no file, and ParseSettings fills it with the
    // file's name, so this tells a missing file from one without the key.
    if (settings.source.empty()) {
        return "No settings file was found, so there is no answer mask and no printer can pass the "
               "handshake. " +
               places + " To make one, " + ExampleSettingsText(env) +
               ": copy it to one of these places and set [service] answer-mask from the printers' "
               "service documentation.";
    }
    return "The settings file " + DisplayText(settings.source) +
           " has no answer-mask in its [service] section, so there is no answer mask and no printer "
           "can pass the handshake. Set [service] answer-mask there from the printers' service "
           "documentation (the example " + DisplayText(ExampleSettingsPath(env)) + " shows where it goes). " + places;
}

}  // namespace kivo
