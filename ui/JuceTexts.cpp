#include "ui/JuceTexts.h"

#include "ui/Text.h"

namespace jucetexts
{

namespace
{

// Every text the file dialog can show, in JUCE's translation-file form. The English keys are JUCE's own,
// exactly as its file browser, file dialog box and text editor write them. The overwrite question speaks as
// the editor's own one does: "„FLNM“ gibt es schon. Soll sie ersetzt werden?"
const char* const germanTexts = R"(language: Deutsch
countries: de at ch li lu be

"file:" = "Datei:"
"Open" = "Öffnen"
"Save" = "Sichern"
"Choose" = "Auswählen"
"Cancel" = "Abbrechen"
"New Folder" = "Neuer Ordner"
"Go up to parent directory" = "Zum übergeordneten Ordner"
"Home folder" = "Persönlicher Ordner"
"Desktop" = "Schreibtisch"
"Documents" = "Dokumente"
"Music" = "Musik"
"Pictures" = "Bilder"
"Hard Drive" = "Festplatte"
"CD/DVD drive" = "CD/DVD-Laufwerk"

"File already exists" = "Datei ersetzen?"
"There's already a file called: FLNM" = "„FLNM“ gibt es schon."
"Are you sure you want to overwrite it?" = "Soll sie ersetzt werden?"
"Overwrite" = "Ersetzen"

"Please enter the name for the folder" = "Name des neuen Ordners:"
"Create Folder" = "Ordner anlegen"
"Couldn't create the folder!" = "Der Ordner konnte nicht angelegt werden."

"Cut" = "Ausschneiden"
"Copy" = "Kopieren"
"Paste" = "Einfügen"
"Delete" = "Löschen"
"Select All" = "Alles auswählen"
"Undo" = "Rückgängig"
"Redo" = "Wiederholen"
)";

} // namespace

void install()
{
    if (juce::LocalisedStrings::getCurrentMappings() == nullptr)
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(velmo::text(germanTexts), false));
}

} // namespace jucetexts
