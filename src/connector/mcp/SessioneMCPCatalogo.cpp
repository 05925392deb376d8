// The fixed English texts a client sees: the tool catalogue and the
// instructions. Tool results are localised; these are not.
#include "connector/mcp/SessioneMCP.hpp"

#include "foundation/Prodotto.hpp"

namespace orvanto {

using nlohmann::json;

namespace {

const char* const confermaPrimaVolta =
    " The user confirms on this computer's screen the first time (and can allow it for good).";
const char* const confermaOgniVolta =
    " The user confirms on this computer's screen every time, seeing exactly what will happen.";

// The identifiers of the guide's sections offered to assistants, in order.
const json& sezioniGuida() {
    static const json sezioni = json::array({"first_connection", "extended_display", "mirror", "file_transfer",
                                             "mouse_keyboard", "assistants", "tindro", "feedback", "problems",
                                             "shortcuts", "permissions", "antivirus"});
    return sezioni;
}

json testo(std::string descrizione) {
    return {{"type", "string"}, {"description", std::move(descrizione)}};
}

json scelta(json valori, std::string descrizione) {
    return {{"type", "string"}, {"enum", std::move(valori)}, {"description", std::move(descrizione)}};
}

// An object schema that takes no member it does not name.
json schema(json proprieta = json::object(), json altro = json::object()) {
    json valore{{"type", "object"}, {"properties", std::move(proprieta)}, {"additionalProperties", false}};
    valore.update(altro);
    return valore;
}

json attrezzo(std::string nome, std::string titolo, std::string descrizione, json inputSchema, json annotazioni) {
    return {{"name", std::move(nome)},
            {"title", std::move(titolo)},
            {"description", std::move(descrizione)},
            {"inputSchema", std::move(inputSchema)},
            {"annotations", std::move(annotazioni)}};
}

json lettura(std::string nome, std::string titolo, std::string descrizione, json inputSchema = schema()) {
    return attrezzo(std::move(nome), std::move(titolo), std::move(descrizione), std::move(inputSchema),
                    {{"readOnlyHint", true}, {"destructiveHint", false}, {"idempotentHint", true},
                     {"openWorldHint", false}});
}

json azione(std::string nome, std::string titolo, std::string descrizione, json inputSchema = schema(),
            bool idempotente = true) {
    return attrezzo(std::move(nome), std::move(titolo), std::move(descrizione), std::move(inputSchema),
                    SessioneMCP::annotazioni(idempotente));
}

} // namespace

json SessioneMCP::annotazioni(bool idempotente) {
    return {{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", idempotente},
            {"openWorldHint", false}};
}

const json& SessioneMCP::attrezziInSolaLettura() {
    static const json elenco = json::array({
        lettura("get_status", "Orvanto status",
                "Says what Orvanto is doing right now on this computer: whether it is extending the screen or "
                "acting as a monitor, whether file transfer and mouse & keyboard sharing are on, and which cables "
                "are connected. Its data also tell which Orvanto this is: its version and build, and the maker's "
                "details. Read-only: it changes nothing."),
        lettura("list_macs", "Computers nearby",
                "Lists the other computers and devices that Orvanto can see right now, separately for extending "
                "this computer's screen ('screen': the names to give extend_screen), for file transfer and for "
                "mouse & keyboard sharing, with the connection it would use (Thunderbolt, Ethernet, Wi-Fi). "
                "Read-only."),
        lettura("list_mirror_devices", "iPhones and iPads to mirror",
                "Lists the iPhones and iPads connected to this computer with a USB cable that can be mirrored on "
                "it ('iPhone and iPad Mirroring': their screen shown live in a window on this computer, with the "
                "audio on the computer; no Orvanto app needed on the device), with their real names (the names to "
                "give start_mirror), whether each is being mirrored right now, and whether this user may open the "
                "video and sound capture devices the mirror reads (the 'video' and 'audio' groups). Read-only."),
        lettura("read_log", "Orvanto log",
                "Returns the most recent lines of Orvanto's own log, to understand what happened — for example "
                "why a computer disappeared from the list or a connection dropped. 'mouse_keyboard' is the log of "
                "mouse & keyboard sharing (discovery, connections, cables); 'file_transfer' lists the recent "
                "transfers (file name, size and speed, or why it failed — names only, never the files' "
                "contents); 'mirror' is the log of iPhone and iPad Mirroring (devices plugged in and unplugged, "
                "mirrors opened and closed, permissions); 'commands' lists what assistants asked Orvanto to do. "
                "Read-only.",
                schema({{"feature",
                         {{"type", "string"},
                          {"enum", {"mouse_keyboard", "file_transfer", "mirror", "commands"}},
                          {"description", "Which log to read."},
                          {"default", "mouse_keyboard"}}},
                        {"lines",
                         {{"type", "integer"},
                          {"minimum", 1},
                          {"maximum", 200},
                          {"description", "How many recent lines (1-200)."},
                          {"default", 50}}}})),
        lettura("diagnose", "What's wrong?",
                "Checks Orvanto on this computer and explains in plain words anything that could stop it from "
                "working (no cable, a missing permission, Lockdown mode, no other computer found). Use it when the "
                "user says something doesn't work, or when an action of yours is refused. Read-only."),
        lettura("get_settings", "Orvanto settings",
                "Reads Orvanto's settings on this computer. File transfer: the folder where received files "
                "arrive, the corner panel, and whether it turns on by itself when a cable is connected. Mouse & "
                "keyboard: the screen edge the pointer leaves from, automatic detection, Wi-Fi and clipboard "
                "sharing. Screen: settings are per device — for each device found, automatic matching or the "
                "preset and resolution set by hand, and the interface density; what a new device starts with; and "
                "the allowed connections. And whether Orvanto may record the screen and drive the mouse and "
                "keyboard here. Read-only. An assistant can change only the arrival folder, the corner panel and "
                "the exit edge (set_arrival_folder, set_corner_widget, set_exit_edge); everything else is for the "
                "user to change in Orvanto's windows."),
        lettura("read_guide", "Orvanto guide",
                "Reads Orvanto's own user guide — the same texts the user sees in the app's Guide window, in the "
                "user's language: how each feature works (first connection, extended display, iPhone and iPad "
                "mirroring, file transfer, mouse & keyboard, AI assistants), what the settings in each window do, "
                "the keyboard shortcuts, permissions, antivirus, and the known problems with their solutions. Call "
                "it before answering any question about Orvanto that is not a request to do something (how "
                "something works, how to change a setting, whether Orvanto can do something, versions, or a "
                "problem), and base the answer only on it, never on general knowledge or memory, explained in "
                "plain words; for a problem, also check this computer with diagnose and get_settings. Without "
                "arguments it returns the table of contents; with 'section' the whole section; with 'search' the "
                "passages that match (a question in natural language works too). Read-only.",
                schema({{"section",
                         {{"type", "string"}, {"enum", sezioniGuida()}, {"description", "A whole section of the guide."}}},
                        {"search",
                         {{"type", "string"},
                          {"maxLength", 200},
                          {"description", "Words or a question to look for, in the guide's language — the language "
                                          "Orvanto is set to, the one its texts are in. Translate the user's words "
                                          "if they write in another one."}}}})),
    });
    return elenco;
}

const json& SessioneMCP::attrezziAzione() {
    static const json elenco = json::array({
        azione("extend_screen", "Extend the screen",
               std::string("Extends this computer's screen onto another computer or device (same as choosing it "
                           "after Super+Shift+E). Without 'name' it starts nothing: it returns the devices "
                           "available right now (result 'choose_device'), so you can ask the user which one. With "
                           "'name', exactly as list_macs or that list returns it, it extends onto that device. If "
                           "the device has never allowed this computer, six digits appear on both screens and the "
                           "user accepts on the other device: you never see the digits, and the screen then extends "
                           "by itself. Check how it went with get_status.") +
                   confermaPrimaVolta,
               schema({{"name", testo("The device to extend onto, as named by list_macs ('screen'). Leave it out "
                                      "to get the list.")}})),
        azione("stop_screen", "Stop the screen",
               std::string("Stops extending the screen or acting as a monitor, and goes back to normal.") +
                   confermaPrimaVolta),
        azione("transfer_on", "Turn on file transfer",
               std::string("Turns on file transfer with computers, iPhones and iPads connected by a cable (same as "
                           "its switch).") +
                   confermaPrimaVolta),
        azione("transfer_off", "Turn off file transfer",
               std::string("Turns off file transfer (same as its switch).") + confermaPrimaVolta),
        azione("control_on", "Turn on mouse & keyboard",
               std::string("Turns on mouse & keyboard sharing, so this computer can control another computer or be "
                           "controlled (same as its switch).") +
                   confermaPrimaVolta),
        azione("control_off", "Turn off mouse & keyboard",
               std::string("Turns off mouse & keyboard sharing, closing any open session (same as its switch).") +
                   confermaPrimaVolta),
        azione("return_to_this_mac", "Bring the pointer back",
               std::string("While this computer is controlling another computer, brings the pointer and keyboard "
                           "back to this computer (same as Ctrl+Alt+Super).") +
                   confermaPrimaVolta),
        azione("stop_control", "End the mouse & keyboard session",
               std::string("Ends the open mouse & keyboard session with the other computer, whichever side is "
                           "controlling. The feature stays on.") +
                   confermaPrimaVolta),
        azione("send_files", "Send files to another computer, iPhone or iPad",
               std::string("Sends files or folders from this computer to another computer, iPhone or iPad "
                           "connected by a cable, with file transfer (on an iPhone or iPad the Orvanto app must be "
                           "open). Give absolute paths (a leading ~ is fine) and, if more than one device is "
                           "available, the destination's name as list_macs returns it. The first time, the other "
                           "device asks its user to confirm the six digits shown on both screens. The files are "
                           "queued and sent in the background: check how it went with read_log (feature "
                           "'file_transfer'), where a refusal or an unanswered request shows up too.") +
                   confermaOgniVolta,
               schema({{"paths",
                        {{"type", "array"},
                         {"items", {{"type", "string"}}},
                         {"minItems", 1},
                         {"maxItems", 100},
                         {"description", "Absolute paths of the files or folders to send."}}},
                       {"to", testo("Destination computer, iPhone or iPad, as named by list_macs. Optional if only "
                                    "one is available.")}},
                      {{"required", {"paths"}}}),
               false),
        azione("control_mac", "Control another computer",
               std::string("Starts controlling another computer with this computer's mouse and keyboard (same as "
                           "the Control button), using the name list_macs returns. The other computer keeps its own "
                           "consent: if it never allowed this computer, its user is asked too.") +
                   confermaOgniVolta,
               schema({{"name", testo("The computer to control, as named by list_macs.")}}, {{"required", {"name"}}})),
        azione("start_mirror", "Mirror an iPhone or iPad on this computer",
               std::string("Shows the screen of an iPhone or iPad connected to this computer with a USB cable in a "
                           "window on this computer, live and with the audio on the computer (same as 'Mirror on "
                           "this computer' in the 'iPhone and iPad Mirroring' band). Give the device's name exactly "
                           "as list_mirror_devices returns it; with a single device connected the name can be left "
                           "out. With several devices and no name it starts nothing: it returns them (result "
                           "'choose_device') so you can ask the user which one. The device's screen and sound come "
                           "through video and sound capture devices that this user must be allowed to open (the "
                           "'video' and 'audio' groups); nothing asks for them. Several devices can be mirrored at "
                           "once, each in its own window. Only iPhones and iPads, only over the cable: never "
                           "computers.") +
                   confermaPrimaVolta,
               schema({{"name", testo("The device to mirror, as named by list_mirror_devices. Optional with a "
                                      "single device connected.")}})),
        azione("stop_mirror", "Stop mirroring",
               std::string("Closes the mirror window of an iPhone or iPad (same as 'Stop mirroring'). With 'name', "
                           "only that device's; without it, every open mirror.") +
                   confermaPrimaVolta,
               schema({{"name", testo("The device whose mirror to close, as named by list_mirror_devices. Leave it "
                                      "out to close them all.")}})),
        azione("prepare_tindro", "Prepare a Tindro USB stick",
               std::string("Copies Orvanto Tindro onto a USB stick connected to this computer (same as 'Prepare a "
                           "USB Stick…' in the 'Extended display' section). Tindro is the part of Orvanto that acts "
                           "as a display, run straight from the stick: on another computer (one with the same system "
                           "libraries as this one: Qt 6, FFmpeg and the others Orvanto uses) the user plugs in the "
                           "stick and starts 'Orvanto Tindro' from it, then clicks 'Extend' next to that computer "
                           "here, compares the six digits and clicks 'Allow' there. Nothing is installed on the "
                           "other computer: useful for a friend's computer, or one where apps can't be installed. "
                           "Give the stick's name as the file manager shows it; with a single stick connected it can "
                           "be left out. With several sticks and no name it copies nothing: it returns them (result "
                           "'choose_device') so you can ask the user which one. 'eject': true ejects the stick "
                           "afterwards, ready to be pulled out. The 'tindro' section of read_guide explains the "
                           "rest.") +
                   confermaPrimaVolta,
               schema({{"drive", testo("The USB stick to use, by the name the file manager shows. Optional with a "
                                       "single stick connected.")},
                       {"eject",
                        {{"type", "boolean"},
                         {"description", "Eject the stick when done, so it can be pulled out."},
                         {"default", false}}}})),
        azione("set_arrival_folder", "Change the arrival folder",
               std::string("Changes the folder where files received from other computers, iPhones and iPads arrive "
                           "(same as the 'Arrive in' menu of file transfer). Use 'default' for ~/Orvanto/Received, "
                           "'desktop' for the Desktop, or the absolute path of a folder that already exists inside "
                           "the user's home folder (a leading ~ is fine). For safety, folders inside ~/Library "
                           "(except its cloud-storage folders), hidden folders (such as ~/.config) and folders whose "
                           "name ends in '.app' are refused.") +
                   confermaPrimaVolta,
               schema({{"folder", testo("'default', 'desktop', or the absolute path of an existing folder.")}},
                      {{"required", {"folder"}}})),
        azione("show_arrival_folder", "Show the arrival folder",
               "Opens the folder where received files arrive in the file manager, so the user can see it (same as "
               "'Show in the file manager'). It changes nothing, so it never asks for confirmation."),
        azione("set_corner_widget", "Change the corner panel",
               std::string("Changes the corner panel of file transfer — the small target on the Desktop where the "
                           "user drops files to send them: on or off, always visible or appearing at a screen "
                           "corner, which corner, and its size. Give only what should change. The corner matters "
                           "only when it appears at a corner; when it is always visible the user drags it where they "
                           "like, so a corner is refused. While it is off, only 'on' can be set.") +
                   confermaPrimaVolta,
               schema({{"on", {{"type", "boolean"}, {"description", "Show the corner panel at all."}}},
                       {"mode", scelta({"always", "at_corner"},
                                       "Always visible, or appearing when the pointer reaches the corner.")},
                       {"corner", scelta({"top_left", "top_right", "bottom_left", "bottom_right"},
                                         "Which screen corner (only with 'at_corner').")},
                       {"size", scelta({"small", "medium", "large"}, "How big it is.")}},
                      {{"minProperties", 1}})),
        azione("set_exit_edge", "Change the pointer's exit edge",
               std::string("Chooses the edge of this computer's screen the pointer leaves from to reach the other "
                           "computer, with mouse & keyboard sharing (same as 'The pointer leaves from the edge'): "
                           "left or right, depending on where the other computer sits.") +
                   confermaPrimaVolta,
               schema({{"edge", scelta({"left", "right"}, "left or right.")}}, {{"required", {"edge"}}})),
        azione("open_guide", "Open the guide",
               "Opens Orvanto's Guide window on this computer at a section, so the user can read it with the "
               "pictures of the real windows — with 'topic', at that item, already expanded (the topics are listed "
               "by read_guide). Useful after explaining something: 'I've opened the page where it's explained'. It "
               "changes nothing, so it never asks for confirmation. Not available while this computer is acting as "
               "a monitor.",
               schema({{"section", scelta(sezioniGuida(), "The section to open.")},
                       {"topic", testo("Optional: an item of that section, as read_guide lists it.")}},
                      {{"required", {"section"}}})),
        azione("start_diagnostic_log", "Turn on the diagnostic log",
               "Turns on Orvanto's diagnostic log on this computer — the same as 'Record diagnostic log' in the menu "
               "of Orvanto's tray icon, and the switch in the Diagnostics window: from now on it records what "
               "Orvanto does (technical data only: no screen contents, files or passwords) until it is turned off. "
               "Use it to prepare a report for support: turn it on, have the user reproduce the problem with your "
               "actions, which the user confirms, or by hand, then call stop_diagnostic_log and "
               "prepare_support_email. The other computer keeps its own log, which cannot be turned on from here: "
               "tell the user to choose the item named in 'menu_item' from the menu of Orvanto's tray icon on that "
               "computer, and to send that log too. It never asks for confirmation, and it is not available in "
               "Lockdown mode."),
        azione("stop_diagnostic_log", "Turn off the diagnostic log",
               "Turns off Orvanto's diagnostic log on this computer and saves it, then shows the file in the file "
               "manager; if it was already off, it shows the latest log. You never see the log's contents. It never "
               "asks for confirmation, and it is not available in Lockdown mode."),
        azione("prepare_support_email", "Prepare the email to support",
               "Opens a new email to Orvanto support (" + std::string(Prodotto::indirizzoAssistenza) +
                   ") in the user's mail app, with the latest diagnostic log attached (a running log is turned off "
                   "and saved first) and this computer's model, operating system and Orvanto version at the bottom, "
                   "which the user checks and sends: it is never sent by itself. 'description' is a short, plain "
                   "account of the problem in the user's language and as the user told it, placed at the top of the "
                   "email. When the mail app does not take attachments from here, it opens the folder with the file "
                   "instead, for the user to attach it to an email to the address given in the data ('to'). You "
                   "never see the log's contents. It never asks for confirmation, and it is not available in "
                   "Lockdown mode.",
               schema({{"description", testo("The problem, in the user's language and words: it goes at the top of "
                                             "the email.")}}),
               false),
    });
    return elenco;
}

const json& SessioneMCP::elencoAttrezzi() {
    static const json elenco = [] {
        json tutti = attrezziInSolaLettura();
        for (const auto& azione : attrezziAzione())
            tutti.push_back(azione);
        return tutti;
    }();
    return elenco;
}

const std::set<std::string, std::less<>>& SessioneMCP::nomiAzioni() {
    static const std::set<std::string, std::less<>> nomi = [] {
        std::set<std::string, std::less<>> tutti;
        for (const auto& azione : attrezziAzione())
            tutti.insert(azione.at("name").get<std::string>());
        return tutti;
    }();
    return nomi;
}

std::string SessioneMCP::istruzioni(std::string_view versioneApp) {
    const std::string assistenza(Prodotto::indirizzoAssistenza);
    return std::string(Prodotto::nome) + " " + std::string(versioneApp) + ", the local server of the " +
           std::string(Prodotto::nome) + " application on this computer.\n" + "Made by " +
           std::string(Prodotto::sviluppatore) + " (" + std::string(Prodotto::sitoWeb) + "; support: " + assistenza +
           "). " + std::string(Prodotto::notaLegale) +
           "\n\n"
           "Orvanto gives this computer an extra screen on another computer, mirrors an iPhone or iPad connected "
           "by USB in a window, moves files over a cable between computers, iPhones and iPads, shares one mouse & "
           "keyboard between computers, and lets an iPhone or iPad drive this computer as a trackpad and keyboard "
           "while seeing its screen. Screen, audio, files and input stay on the local network or the cable.\n\n"
           "The read tools (get_status, list_macs, list_mirror_devices, read_log, diagnose, get_settings, "
           "read_guide) only read. The action tools do what the application's own buttons do, and the user "
           "confirms them on this computer's screen: wait for the answer, and never repeat an action the user "
           "declined. Of the settings, an assistant can change only the arrival folder, the corner panel and the "
           "pointer's exit edge. Read the state first (get_status, list_macs) and use the computers' names exactly "
           "as returned.\n\n"
           "Before answering any question about Orvanto that is not a request to act, call read_guide first (with "
           "'search' and the user's question, or a 'section') and answer only from what it returns, in plain "
           "words, never from general knowledge, memory or guesses. When the guide does not cover it, say so and "
           "suggest writing to " +
           assistenza +
           ". open_guide shows the user the same page in the application.\n\n"
           "To prepare a report for support: start_diagnostic_log, have the user reproduce the problem (for "
           "example with extend_screen, which the user confirms), then stop_diagnostic_log and "
           "prepare_support_email with a short description, which the user checks and sends. The computer acting "
           "as monitor keeps its own log: the user turns it on there from Orvanto's tray icon (start_diagnostic_log "
           "returns the item's name as 'menu_item') and attaches it too.\n\n"
           "When reporting to the user, prefer the plain sentence that each tool returns (the text, also repeated "
           "as 'summary'): it is already in the user's language.";
}

} // namespace orvanto
