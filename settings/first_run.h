// What the programs say when the settings cannot start a download: where
// the settings file was looked for, in order, and the example to start
// from. One text for the window, kivo-cli and printer-sim.
#pragma once

#include <string>

#include "settings/settings.h"

namespace kivo {

// The places the settings file is looked for, in order, as they stand in
// this environment: "$KIVO_CONFIG (not set), /home/ann/.config/kivo/kivo.conf,
// /etc/kivo/kivo.conf"; on Windows with %KIVO_CONFIG%, %APPDATA% and
// %ProgramData%. A privileged run (settings.h) names only $KIVO_CONFIG and
// the system's file.
std::string SettingsPlacesText(const Environment& env, bool privileged);

// "start from the example /etc/kivo/kivo.conf.example": the example the
// programs are installed with (on Windows the one the installer puts beside
// the machine's settings).
std::string ExampleSettingsText(const Environment& env);

// "Settings: $KIVO_CONFIG, else ...; the example to start from: ...", the
// same for every user, for the programs' --help.
std::string SettingsHelpText();

// Why no printer can pass the handshake with these settings, where the file
// was looked for and what to start from: one or more sentences, for a box
// or (after the program's name) a line. Empty when there is an answer mask.
std::string MissingAnswerMaskText(const Settings& settings, const Environment& env, bool privileged);

}  // namespace kivo
