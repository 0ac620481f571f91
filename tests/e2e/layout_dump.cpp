// sg_e2e_layout: what the end-to-end test needs to know of the editor and of the files the application
// writes, from the application's own code, so that the test script computes no layout of its own.
//
//   sg_e2e_layout layout [--size W H] [--zoom Z] [--factory N | --file PATCH] [EDIT ...]
//       Lays out a real editor over a processor playing the patch (factory patch 1 when none is given) at the
//       size and zoom given (the window's default size and the rack's own zoom when none is), and lists where
//       its header controls, keyboard, rack, panels, jacks, meters and cables are (tests/e2e/layout_dump.h).
//       EDITs change the patch first: --add KIND X ROW, --move ID X ROW, --remove ID,
//       --connect FROM OUTPUT TO INPUT, --disconnect TO INPUT.
//   sg_e2e_layout settings FILE
//       The instrument's state in a stand-alone settings file: editor size and zoom, parameters, modules, cables.
//   sg_e2e_layout settings-patch FILE
//       The patch of that state, as XML in the form a patch file holds.
//   sg_e2e_layout write-settings FILE [--size W H] [--zoom Z] [--factory N | --file PATCH] [EDIT ...]
//       Writes a settings file from which the application starts with that size, zoom and patch.
//
// Exit code 0, or 2 with a message on a request it cannot answer.

#include "tests/e2e/layout_dump.h"

#include <iostream>

namespace
{

int refuse(const std::string& why)
{
    std::cerr << "sg_e2e_layout: " << why << "\n"
              << "use: sg_e2e_layout layout [--size W H] [--zoom Z] [--factory N | --file PATCH] [EDIT ...]\n"
              << "     sg_e2e_layout settings FILE\n"
              << "     sg_e2e_layout settings-patch FILE\n"
              << "     sg_e2e_layout write-settings FILE [--size W H] [--zoom Z] [--factory N | --file PATCH] "
                 "[EDIT ...]\n";
    return 2;
}

int listLayout(const std::vector<std::string>& options)
{
    std::string error;
    const auto request = e2e::parseLayoutRequest(options, error);
    if (!request)
        return refuse(error);
    const e2e::LaidOutEditor laidOut(*request);
    e2e::listLayout(*laidOut.editor, std::cout);
    return 0;
}

int listSettings(const std::string& command, const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    const auto state = e2e::savedState(file);
    if (state == nullptr)
        return refuse(path + " holds no saved state");
    if (command == "settings")
    {
        e2e::listState(*state, std::cout);
        return 0;
    }
    const auto* patch = state->getChildByName("PATCH");
    if (patch == nullptr)
        return refuse("the state in " + path + " holds no patch");
    // Written as patch files are, so that the two compare line by line.
    std::cout << patch->toString({}).toStdString();
    return 0;
}

int writeSettings(const std::vector<std::string>& args)
{
    std::string error;
    const std::vector<std::string> options(args.begin() + 1, args.end());
    const auto request = e2e::parseLayoutRequest(options, error);
    if (!request)
        return refuse(error);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(args[0].c_str()));
    if (!e2e::writeSettings(*request, file))
        return refuse("could not write " + args[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // JUCE's message manager without a window, as the user-interface tests run.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return refuse("no command");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "layout")
        return listLayout(rest);
    if ((args[0] == "settings" || args[0] == "settings-patch") && rest.size() == 1)
        return listSettings(args[0], rest[0]);
    if (args[0] == "write-settings" && !rest.empty())
        return writeSettings(rest);
    return refuse("unknown command \"" + args[0] + "\"");
}
