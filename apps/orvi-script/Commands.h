#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Script.h"
#include "Words.h"

namespace mervane::script {

using Action = std::function<void(ScenarioRun&)>;
// Understands the arguments of one command and gives what it does; fails with a `ParseError`.
using CommandParser = std::function<Action(const std::vector<Word>& arguments)>;
using CommandTable = std::map<std::string, CommandParser>;

// The commands, by group.
void addControlCommands(CommandTable& table);
void addWorldCommands(CommandTable& table);
void addReportCommands(CommandTable& table);

// The step of the command `text`; fails with a `ParseError`.
Step parseStep(const std::string& text);

// Argument helpers shared by the groups.
void requireArguments(const std::vector<Word>& arguments, std::size_t least, std::size_t most);
long long wholeNumber(const Word& word, long long least, long long most);
double number(const Word& word);
bool boolean(const Word& word);

}  // namespace mervane::script
