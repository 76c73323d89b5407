// Parsing the command line and the exit codes of every command.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "Commands.h"

namespace vell::app {

namespace {

// A number, or nothing for a text that is not one (CLI11 then reports the conversion).
std::optional<double> Number(const std::string& text) {
    // strtod stops at the first character it cannot use, so "3x" leaves end before the end of the
    // text and is refused. Empty text needs its own test, because there end already equals the end
    // of the text.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Stream formatting keeps the limits short in messages: 1 is shown as "1", where std::to_string
// would give "1.000000".
std::string Shown(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Text for roff: backslashes and hyphens escaped, a line never starting as a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // The roff escape \& prints nothing, but it keeps a leading dot or apostrophe from being read
    // as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

// CLI11 takes an empty result as acceptance and any other text as the error. Text that is not a
// number is accepted here and left to the conversion.
CLI::Validator AtLeast(double min) {
    return CLI::Validator(
        [min](std::string& text) -> std::string {
            auto n = Number(text);
            if (n && *n < min) return "must be " + Shown(min) + " or more, not " + text;
            return {};
        },
        ">=" + Shown(min));
}

CLI::Validator MoreThan(double min) {
    return CLI::Validator(
        [min](std::string& text) -> std::string {
            auto n = Number(text);
            // Written as a negation so that "nan", which strtod accepts, is refused too: every
            // comparison with it is false.
            if (n && !(*n > min)) return "must be more than " + Shown(min) + ", not " + text;
            return {};
        },
        ">" + Shown(min));
}

CommandLine::CommandLine(const std::string& description) : cli_(description, "vell") {
    cli_.require_subcommand(1);
}

void CommandLine::Add(Action (*adder)(CLI::App& cli)) {
    // CLI11 lists subcommands in the order they were added, so the old count is the index of the
    // new one. The adder must therefore add its command directly to the App it is given; with 3
    // commands before, the action is stored for index 3.
    const size_t before = cli_.get_subcommands({}).size();
    Action action = adder(cli_);
    actions_[cli_.get_subcommands({})[before]] = std::move(action);
}

void CommandLine::SetVersion(const std::string& text) {
    cli_.set_version_flag("--version", text);
    version_ = text;
}

void CommandLine::AddHelpCommand() {
    // Registered so that it shows up in the command list. It has no entry in actions_, because Run
    // answers it before any parsing.
    CLI::App* help = cli_.add_subcommand("help", "List the commands, or show one command's options");
    help->add_option("COMMAND", "The command to explain");
    const std::string man = "Print the commands and their options as a manual page";
    help->add_flag("--man", man);
    helpCommand_ = true;
}

CLI::App* CommandLine::Find(const std::string& name) {
    for (CLI::App* sub : cli_.get_subcommands({}))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

int CommandLine::UsageError(const std::string& where, const std::string& message, const std::string& helpTopic) {
    std::cerr << where << ": " << message << "\n";
    if (helpCommand_ || !helpTopic.empty())
        std::cerr << "Run 'vell help" << (helpTopic.empty() ? "" : " " + helpTopic) << "' for "
                  << (helpTopic.empty() ? "the commands" : "its options") << ".\n";
    return kBadUsage;
}

std::string CommandLine::ManPage() {
    std::ostringstream out;
    out << ".TH VELL 1 \"\" \"" << Roff(version_) << "\" \"Vell\"\n"
        << ".SH NAME\nvell \\- " << Roff(cli_.get_description()) << "\n"
        << ".SH SYNOPSIS\n.B vell\n.I COMMAND\n[\\fIOPTIONS\\fR]\n"
        << ".SH DESCRIPTION\nEach command ends with exit code 0 (done), 1 (the game or the job failed), 2 (bad "
           "usage or input) or 130 (interrupted).\n.PP\n.B vell help\n.I COMMAND\nshows one command's options.\n"
        << ".SH COMMANDS\n";
    for (CLI::App* sub : cli_.get_subcommands({})) {
        out << ".SS " << Roff(sub->get_name()) << "\n" << Roff(sub->get_description()) << "\n";
        for (const CLI::Option* opt : sub->get_options()) {
            if (opt == sub->get_help_ptr()) continue;
            std::string name = opt->get_name(true, true);
            // Only options that take a value show its type: flags have type size 0, and
            // positionals are shown by name alone.
            if (!opt->get_positional() && opt->get_type_size() != 0 && !opt->get_type_name().empty())
                name += " " + opt->get_type_name();
            out << ".TP\n.B " << Roff(name) << "\n" << Roff(opt->get_description()) << "\n";
        }
    }
    out << ".SH SEE ALSO\nThe README of the Vell sources, and share/doc/vell/api.md for the script API.\n";
    return out.str();
}

int CommandLine::Run(std::vector<std::string> args) {
    if (args.empty()) return UsageError("vell", "a command is needed", "");
    // Must come before the general help branch, which would look for a command called "--man" and
    // report it as unknown.
    if (helpCommand_ && args.size() == 2 && args[0] == "help" && args[1] == "--man") {
        std::cout << ManPage();
        return kDone;
    }
    if (helpCommand_ && args[0] == "help") {
        if (args.size() == 1) {
            std::cout << cli_.help();
            return kDone;
        }
        // "help api" is turned into "api --help" and goes on to the parser, while "help help" and
        // "help --help" show the list of commands.
        if (args[1] != "help" && args[1] != "--help" && args[1] != "-h") {
            if (!Find(args[1])) return UsageError("vell help", "unknown command '" + args[1] + "'", "");
            args = {args[1], "--help"};  // one command's help is its own --help
        } else {
            std::cout << cli_.help();
            return kDone;
        }
    }
    // Tested before parsing so that a mistyped command is named in the message. Arguments that
    // start with a hyphen go through, as --version and --help belong to the parser.
    if (!args[0].starts_with("-") && !Find(args[0])) return UsageError("vell", "unknown command '" + args[0] + "'", "");

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the arguments from the back
    try {
        cli_.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // The help and version exceptions derive from ParseError, so their handlers must stay
        // ahead of that one, or a request for help would end as a usage error. exit prints the
        // text and returns the exit code.
        return cli_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli_.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli_.exit(e);
    } catch (const CLI::ParseError& e) {
        // When the failure came after a command was recognised, the message and the hint name that
        // command, as in "vell help api".
        for (CLI::App* sub : cli_.get_subcommands({}))
            if (sub->parsed()) return UsageError("vell " + sub->get_name(), e.what(), sub->get_name());
        return UsageError("vell", e.what(), "");
    }
    // The constructor requires exactly one subcommand, so at most one action matches. It runs only
    // after parsing, when the options it reads have been filled in.
    for (auto& [sub, action] : actions_)
        if (sub->parsed()) return action();
    // `vell help` alone was answered above; nothing else parses without a command.
    return UsageError("vell", "a command is needed", "");
}

}  // namespace vell::app
