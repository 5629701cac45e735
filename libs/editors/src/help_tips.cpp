// The help panel of the editor windows and its tables of features and steps.
#include "quintavel/editors/help_tips.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

#include <imgui.h>

#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

struct HelpTips {
    std::string_view id;
    std::array<std::string_view, 2> features;
    std::array<std::string_view, 4> steps;  // two to four; the rest empty
};

using HelpTable = std::array<HelpTips, 29>;

// The features and steps of every editor, in English.
constexpr HelpTable HELP_TIPS_EN = {{
    {"edit.compress",
     {"Balanced or Strong, or a target size in MB or percent",
      "Pictures and video can shrink in dimensions too"},
     {"Choose how hard to compress: Balanced or Strong.",
      "Optionally make pictures and video smaller in pixels.",
      "Optionally set a target: a file size or a percentage of the original.",
      "Save: a compressed copy appears next to each file."}},
    {"edit.metadata",
     {"Fields grouped by file, track, chapter, camera and location",
      "Remove camera data or everything in one click"},
     {"Look through the fields: file, tracks, camera, GPS. The search box finds a field.",
      "Edit text fields, or remove any field with the button next to it.",
      "Remove Camera Data takes out the location and camera details; Remove All clears every field.",
      "Save: the picture, sound and pages are not re-encoded."}},
    {"edit.crop",
     {"Exact pixels, preset and custom ratios",
      "Turn and flip while cropping"},
     {"Pick a shape: free, original, 1:1, 16:9 and others, or a social media template.",
      "Drag the frame, or its corners and edges. Type exact sizes into W and H if you need them.",
      "If the photo lies on its side, turn or flip it with the buttons below.",
      "Press Apply: the cropped copy appears next to the original."}},
    {"edit.photo",
     {"Dehaze, clarity, grain and noise reduction",
      "Compare before and after at any moment"},
     {"Move the sliders under Light, Colour and Detail. The preview changes as you go.",
      "Press and hold Hold to compare to see the original; let go to get your edit back.",
      "Black & white removes the colour in one press; Reset puts everything back.",
      "Press Save: the copy keeps the full resolution."}},
    {"edit.annotate",
     {"Numbered labels, magnifier and images from a file",
      "Pen and highlighter, with undo"},
     {"Pick a tool at the top: arrow, text, shape, callout, number, magnifier or brush.",
      "Drag on the photo to draw. Change the colour and width before or after.",
      "Select anything you drew to move it, change it, or remove it with Delete.",
      "Press Save: the marks go into a copy and the original stays as it was."}},
    {"edit.redact",
     {"Rectangle, ellipse or freehand areas you can move",
      "Several areas, solid colour or blur"},
     {"Pick a shape (box, ellipse or freehand) and a style: a solid colour or a blur.",
      "Drag over what should be hidden. Add as many areas as you need.",
      "Drag any area to move it, or its handles to resize it. Delete removes the selected one.",
      "Press Save a copy: what is hidden there cannot be brought back."}},
    {"edit.background",
     {"Gradients, colours or another image, with blur",
      "Padding, rounded corners, shadow and ratio"},
     {"Pick a background: a gradient, a colour or another picture, blurred if you like.",
      "Set the padding, rounded corners and shadow with the sliders.",
      "For social media, pick a canvas shape such as 1:1 or 9:16.",
      "Press Save: the photo on its new background appears next to the original."}},
    {"edit.collage",
     {"Grid, row, column or featured layout",
      "Size, spacing, corners and background"},
     {"Pick a layout: a grid, a row, a column, or one main picture with the rest around it.",
      "Drag the pictures to change their order.",
      "Set the size, spacing, rounded corners and background colour.",
      "Press Save: the collage is saved as one picture."}},
    {"edit.resize",
     {"Proportions stay",
      "By share, width or height"},
     {"Choose a share, or type the width or the height: the other follows.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.trim_video",
     {"Step frame by frame or type timecodes",
      "Exact cut or instant fast cut"},
     {"Drag the orange ends on the filmstrip to keep the part you want.",
      "For precision, type the start and end times or step one frame at a time.",
      "Play it to check the part you kept.",
      "Choose Exact (re-encoded) or Fast (copied, cut at key frames), then save."}},
    {"edit.crop_video",
     {"Exact output size",
      "Quarter turns while cropping"},
     {"Drag the frame on the picture, or type the exact size.",
      "Pick a shape, for example 9:16 for short videos.",
      "Turn the picture a quarter at a time if needed.",
      "Save: the sound stays as it was."}},
    {"edit.speed",
     {"Voices keep their pitch; you can turn this off",
      "Works with silent videos too"},
     {"Pick a speed, slower or faster.",
      "Choose whether to keep the voice's pitch; without it the sound goes lower or higher.",
      "Press play: the preview runs at the chosen speed.",
      "Save a copy."}},
    {"edit.split",
     {"At chosen points or into equal parts",
      "All clips land in one folder"},
     {"Set cut points on the filmstrip, or split into equal parts.",
      "Play the parts to check them.",
      "Save: all the clips go into one folder."}},
    {"edit.frames",
     {"Step one frame at a time",
      "Full-size PNG files"},
     {"Find the moment: drag the slider or step one frame at a time.",
      "Press Add frame. Collect as many frames as you like.",
      "Save: each frame becomes a full-resolution PNG."}},
    {"edit.redact_video",
     {"Each area has its own time range",
      "Solid colour or blur"},
     {"Drag on the picture to add an area, and pick a solid colour or a blur.",
      "Each area has its own time bar under the filmstrip: drag it or its ends to hide only part of the video.",
      "Play it to check the result.",
      "Save a copy."}},
    {"edit.join",
     {"Mix MP4, MOV and MKV clips",
      "The first clip sets the frame size"},
     {"Drag the clips into the order you want.",
      "The first clip sets the size and frame rate; the others are fitted to it.",
      "Save: you get one MP4."}},
    {"edit.resize_video",
     {"Proportions stay",
      "The sound is kept"},
     {"Choose a height, or type your own: the width follows.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.mute",
     {"No quality lost",
      "Takes a moment, even for long videos"},
     {"Watch the video if you like: nothing needs choosing.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.subtitles",
     {"SRT, VTT, ASS and SSA",
      "Preview at the playhead, size of your choice"},
     {"Choose the subtitle file, and the size of the letters for SRT and VTT.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.normalize",
     {"Two-pass loudness, range and true peak",
      "Before → after levels, and a switch to compare by ear"},
     {"The window measures the loudness straight away and shows what it will become.",
      "Pick a target loudness, or keep the standard −16 LUFS.",
      "Listen to the result before saving.",
      "Save a copy at an even volume."}},
    {"edit.trim_audio",
     {"Silent ends found automatically",
      "Exact start and end times, shorter pauses"},
     {"Drag the ends of the waveform to keep the part you want, or type exact times.",
      "Trim silent ends automatically finds where the sound starts and stops.",
      "Shorten pauses tightens long pauses inside the recording.",
      "Listen to the selection and save."}},
    {"edit.bleep",
     {"Add, move and resize bleeps on a layer",
      "Compare original and bleeped"},
     {"Drag across the Bleep lane to mark a spot.",
      "Drag a mark or its edges to adjust it. Right-click or Delete removes it.",
      "Compare the original and the result by ear.",
      "Save a copy."}},
    {"edit.channels",
     {"Left and right volume",
      "Hear each channel on its own"},
     {"Choose mono or stereo.",
      "Set the volume of the left and right channels.",
      "Listen to each channel on its own, or to the whole result.",
      "Save a copy."}},
    {"edit.visualizer",
     {"Animated waveform or a still picture",
      "Landscape, portrait or square"},
     {"Pick a video where the bars light up with the sound, or a still picture.",
      "Pick a shape (landscape, portrait or square) and a colour.",
      "The preview is exactly what will be saved.",
      "Save: the video is an MP4 with the sound, the picture a PNG."}},
    {"edit.fade",
     {"See it on the waveform",
      "Hear it before you save"},
     {"Move the sliders: the waveform shows the fades, the play button lets you hear them.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.bitrate",
     {"Same format",
      "See the size it will come to"},
     {"Choose a bitrate: the size the file will come to is shown below.",
      "Press Apply: the copy appears next to the original."}},
    {"edit.organize_pdf",
     {"Turn, duplicate or remove pages",
      "Optionally scale every page to one width"},
     {"Drag pages in the grid to change their order.",
      "Point at a page to turn, duplicate or remove it.",
      "Optionally make every page as wide as the narrowest one.",
      "Save the new PDF: pages are not re-compressed."}},
    {"edit.merge_pdf",
     {"Starts in the order you selected them",
      "Reorder before merging"},
     {"The documents are in the order you picked them. Drag to reorder.",
      "Optionally match the page widths.",
      "Save: you get one PDF."}},
    {"edit.redact_pdf",
     {"The words really leave the file",
      "Mark areas on any page"},
     {"Go to the page and drag over what must go. Repeat on other pages.",
      "Save the copy: pages with areas become pictures, without their text."}},
}};

// The same in German, item for item.
constexpr HelpTable HELP_TIPS_DE = {{
    {"edit.compress",
     {"Ausgewogen oder Stark, oder eine Zielgröße in MB oder Prozent",
      "Bilder und Videos können auch kleinere Abmessungen bekommen"},
     {"Wählen Sie, wie stark komprimiert wird: Ausgewogen oder Stark.",
      "Machen Sie Bilder und Videos bei Bedarf kleiner in Pixeln.",
      "Legen Sie bei Bedarf ein Ziel fest: eine Dateigröße oder einen Prozentsatz des Originals.",
      "Speichern: Neben jeder Datei erscheint eine komprimierte Kopie."}},
    {"edit.metadata",
     {"Felder nach Datei, Spur, Kapitel, Kamera und Ort gruppiert",
      "Kameradaten oder alles mit einem Klick entfernen"},
     {"Sehen Sie die Felder durch: Datei, Spuren, Kamera, GPS. Das Suchfeld findet ein Feld.",
      "Bearbeiten Sie Textfelder oder entfernen Sie ein Feld mit der Schaltfläche daneben.",
      "Kameradaten entfernen nimmt Ort und Kameradetails heraus; Alles entfernen leert jedes Feld.",
      "Speichern: Bild, Ton und Seiten werden nicht neu kodiert."}},
    {"edit.crop",
     {"Exakte Pixel, feste und eigene Seitenverhältnisse",
      "Drehen und Spiegeln beim Zuschneiden"},
     {"Wählen Sie eine Form: frei, Original, 1:1, 16:9 und andere, oder eine Vorlage für soziale Medien.",
      "Ziehen Sie den Rahmen oder seine Ecken und Kanten. Genaue Maße tippen Sie bei Bedarf in B und H.",
      "Liegt das Foto auf der Seite, drehen oder spiegeln Sie es mit den Schaltflächen darunter.",
      "Drücken Sie Anwenden: Die zugeschnittene Kopie erscheint neben dem Original."}},
    {"edit.photo",
     {"Dunst entfernen, Klarheit, Körnung und Rauschminderung",
      "Jederzeit vorher und nachher vergleichen"},
     {"Bewegen Sie die Regler unter Licht, Farbe und Details. Die Vorschau ändert sich sofort.",
      "Halten Sie Zum Vergleichen halten gedrückt, um das Original zu sehen; lassen Sie los für Ihre Bearbeitung.",
      "Schwarzweiß entfernt die Farbe mit einem Druck; Zurücksetzen stellt alles wieder her.",
      "Drücken Sie Speichern: Die Kopie behält die volle Auflösung."}},
    {"edit.annotate",
     {"Nummerierte Marken, Lupe und Bilder aus einer Datei",
      "Stift und Textmarker, mit Rückgängig"},
     {"Wählen Sie oben ein Werkzeug: Pfeil, Text, Form, Sprechblase, Nummer, Lupe oder Pinsel.",
      "Ziehen Sie auf dem Foto, um zu zeichnen. Farbe und Breite ändern Sie vorher oder nachher.",
      "Wählen Sie etwas Gezeichnetes aus, um es zu verschieben, zu ändern oder mit Entf zu entfernen.",
      "Drücken Sie Speichern: Die Markierungen kommen in eine Kopie, das Original bleibt, wie es war."}},
    {"edit.redact",
     {"Rechteck-, Ellipsen- oder Freihandbereiche, die sich verschieben lassen",
      "Mehrere Bereiche, Vollfarbe oder Unschärfe"},
     {"Wählen Sie eine Form (Rechteck, Ellipse oder freihand) und einen Stil: Vollfarbe oder Unschärfe.",
      "Ziehen Sie über das, was verborgen werden soll. Fügen Sie so viele Bereiche hinzu, wie Sie brauchen.",
      "Ziehen Sie einen Bereich, um ihn zu verschieben, oder seine Griffe, um die Größe zu ändern. Entf entfernt den ausgewählten.",
      "Drücken Sie Kopie speichern: Was dort verborgen ist, lässt sich nicht zurückholen."}},
    {"edit.background",
     {"Verläufe, Farben oder ein anderes Bild, mit Unschärfe",
      "Rand, runde Ecken, Schatten und Seitenverhältnis"},
     {"Wählen Sie einen Hintergrund: einen Verlauf, eine Farbe oder ein anderes Bild, auf Wunsch unscharf.",
      "Stellen Sie Rand, runde Ecken und Schatten mit den Reglern ein.",
      "Für soziale Medien wählen Sie eine Leinwandform wie 1:1 oder 9:16.",
      "Drücken Sie Speichern: Das Foto auf seinem neuen Hintergrund erscheint neben dem Original."}},
    {"edit.collage",
     {"Raster, Zeile, Spalte oder Hauptbild",
      "Größe, Abstand, Ecken und Hintergrund"},
     {"Wählen Sie ein Layout: ein Raster, eine Zeile, eine Spalte oder ein Hauptbild mit den anderen darum herum.",
      "Ziehen Sie die Bilder, um ihre Reihenfolge zu ändern.",
      "Stellen Sie Größe, Abstand, runde Ecken und Hintergrundfarbe ein.",
      "Drücken Sie Speichern: Die Collage wird als ein Bild gespeichert."}},
    {"edit.resize",
     {"Die Proportionen bleiben",
      "Nach Anteil, Breite oder Höhe"},
     {"Wählen Sie einen Anteil oder tippen Sie die Breite oder die Höhe ein: Der andere Wert folgt.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.trim_video",
     {"Bild für Bild gehen oder Zeitcodes eintippen",
      "Exakter Schnitt oder sofortiger schneller Schnitt"},
     {"Ziehen Sie die orangefarbenen Enden auf dem Filmstreifen, um den gewünschten Teil zu behalten.",
      "Für Genauigkeit tippen Sie Start- und Endzeit ein oder gehen Bild für Bild.",
      "Spielen Sie ihn ab, um den behaltenen Teil zu prüfen.",
      "Wählen Sie Exakt (neu kodiert) oder Schnell (kopiert, Schnitt an Schlüsselbildern) und speichern Sie."}},
    {"edit.crop_video",
     {"Exakte Ausgabegröße",
      "Vierteldrehungen beim Zuschneiden"},
     {"Ziehen Sie den Rahmen auf dem Bild oder tippen Sie die genaue Größe ein.",
      "Wählen Sie eine Form, zum Beispiel 9:16 für kurze Videos.",
      "Drehen Sie das Bild bei Bedarf um jeweils eine Vierteldrehung.",
      "Speichern: Der Ton bleibt, wie er war."}},
    {"edit.speed",
     {"Stimmen behalten ihre Tonhöhe; das lässt sich abschalten",
      "Funktioniert auch mit Videos ohne Ton"},
     {"Wählen Sie eine Geschwindigkeit, langsamer oder schneller.",
      "Wählen Sie, ob die Tonhöhe der Stimme erhalten bleibt; ohne das klingt der Ton tiefer oder höher.",
      "Drücken Sie Abspielen: Die Vorschau läuft mit der gewählten Geschwindigkeit.",
      "Speichern Sie eine Kopie."}},
    {"edit.split",
     {"An gewählten Stellen oder in gleiche Teile",
      "Alle Clips landen in einem Ordner"},
     {"Setzen Sie Schnittpunkte auf dem Filmstreifen oder teilen Sie in gleiche Teile.",
      "Spielen Sie die Teile ab, um sie zu prüfen.",
      "Speichern: Alle Clips kommen in einen Ordner."}},
    {"edit.frames",
     {"Bild für Bild weitergehen",
      "PNG-Dateien in voller Größe"},
     {"Finden Sie den Moment: Ziehen Sie den Regler oder gehen Sie Bild für Bild.",
      "Drücken Sie Bild hinzufügen. Sammeln Sie so viele Bilder, wie Sie möchten.",
      "Speichern: Jedes Bild wird ein PNG in voller Auflösung."}},
    {"edit.redact_video",
     {"Jeder Bereich hat seinen eigenen Zeitraum",
      "Vollfarbe oder Unschärfe"},
     {"Ziehen Sie auf dem Bild, um einen Bereich hinzuzufügen, und wählen Sie eine Vollfarbe oder Unschärfe.",
      "Jeder Bereich hat unter dem Filmstreifen eine eigene Zeitleiste: Ziehen Sie sie oder ihre Enden, um nur einen Teil des Videos zu verbergen.",
      "Spielen Sie es ab, um das Ergebnis zu prüfen.",
      "Speichern Sie eine Kopie."}},
    {"edit.join",
     {"MP4-, MOV- und MKV-Clips mischen",
      "Der erste Clip legt die Bildgröße fest"},
     {"Ziehen Sie die Clips in die gewünschte Reihenfolge.",
      "Der erste Clip legt Größe und Bildrate fest; die anderen werden daran angepasst.",
      "Speichern: Sie erhalten ein MP4."}},
    {"edit.resize_video",
     {"Die Proportionen bleiben",
      "Der Ton bleibt erhalten"},
     {"Wählen Sie eine Höhe oder tippen Sie Ihre eigene ein: Die Breite folgt.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.mute",
     {"Kein Qualitätsverlust",
      "Dauert nur einen Moment, auch bei langen Videos"},
     {"Sehen Sie sich das Video an, wenn Sie möchten: Es gibt nichts zu wählen.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.subtitles",
     {"SRT, VTT, ASS und SSA",
      "Vorschau an der Abspielposition, Größe nach Wahl"},
     {"Wählen Sie die Untertiteldatei und für SRT und VTT die Schriftgröße.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.normalize",
     {"Lautheit, Umfang und True Peak in zwei Durchgängen",
      "Pegel vorher → nachher und ein Schalter zum Vergleichen nach Gehör"},
     {"Das Fenster misst die Lautheit sofort und zeigt, was daraus wird.",
      "Wählen Sie eine Ziellautheit oder behalten Sie die üblichen −16 LUFS.",
      "Hören Sie sich das Ergebnis vor dem Speichern an.",
      "Speichern Sie eine Kopie mit gleichmäßiger Lautstärke."}},
    {"edit.trim_audio",
     {"Stille Enden werden automatisch gefunden",
      "Genaue Start- und Endzeiten, kürzere Pausen"},
     {"Ziehen Sie die Enden der Wellenform, um den gewünschten Teil zu behalten, oder tippen Sie genaue Zeiten ein.",
      "Stille Enden automatisch trimmen findet, wo der Ton beginnt und endet.",
      "Pausen kürzen strafft lange Pausen in der Aufnahme.",
      "Hören Sie sich die Auswahl an und speichern Sie."}},
    {"edit.bleep",
     {"Pieptöne auf einer Ebene hinzufügen, verschieben und in der Länge ändern",
      "Original und überpiepte Fassung vergleichen"},
     {"Ziehen Sie über die Spur Piepton, um eine Stelle zu markieren.",
      "Ziehen Sie eine Markierung oder ihre Ränder, um sie anzupassen. Rechtsklick oder Entf entfernt sie.",
      "Vergleichen Sie Original und Ergebnis nach Gehör.",
      "Speichern Sie eine Kopie."}},
    {"edit.channels",
     {"Lautstärke links und rechts",
      "Jeden Kanal einzeln anhören"},
     {"Wählen Sie Mono oder Stereo.",
      "Stellen Sie die Lautstärke des linken und rechten Kanals ein.",
      "Hören Sie jeden Kanal einzeln oder das ganze Ergebnis.",
      "Speichern Sie eine Kopie."}},
    {"edit.visualizer",
     {"Animierte Wellenform oder ein Standbild",
      "Querformat, Hochformat oder quadratisch"},
     {"Wählen Sie ein Video, in dem die Balken mit dem Ton aufleuchten, oder ein Standbild.",
      "Wählen Sie eine Form (quer, hoch oder quadratisch) und eine Farbe.",
      "Die Vorschau ist genau das, was gespeichert wird.",
      "Speichern: Das Video ist ein MP4 mit dem Ton, das Bild ein PNG."}},
    {"edit.fade",
     {"Auf der Wellenform sehen",
      "Vor dem Speichern anhören"},
     {"Bewegen Sie die Regler: Die Wellenform zeigt die Blenden, mit der Abspieltaste hören Sie sie.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.bitrate",
     {"Gleiches Format",
      "Die künftige Größe sehen"},
     {"Wählen Sie eine Bitrate: Darunter steht, wie groß die Datei wird.",
      "Drücken Sie Anwenden: Die Kopie erscheint neben dem Original."}},
    {"edit.organize_pdf",
     {"Seiten drehen, verdoppeln oder entfernen",
      "Auf Wunsch jede Seite auf eine Breite bringen"},
     {"Ziehen Sie Seiten im Raster, um ihre Reihenfolge zu ändern.",
      "Zeigen Sie auf eine Seite, um sie zu drehen, zu verdoppeln oder zu entfernen.",
      "Machen Sie auf Wunsch jede Seite so breit wie die schmalste.",
      "Speichern Sie das neue PDF: Seiten werden nicht neu komprimiert."}},
    {"edit.merge_pdf",
     {"Beginnt in der Reihenfolge Ihrer Auswahl",
      "Vor dem Zusammenfügen umsortieren"},
     {"Die Dokumente stehen in der Reihenfolge, in der Sie sie gewählt haben. Ziehen Sie zum Umsortieren.",
      "Gleichen Sie auf Wunsch die Seitenbreiten an.",
      "Speichern: Sie erhalten ein PDF."}},
    {"edit.redact_pdf",
     {"Die Wörter verlassen die Datei wirklich",
      "Bereiche auf jeder Seite markieren"},
     {"Gehen Sie zur Seite und ziehen Sie über das, was weg muss. Wiederholen Sie das auf anderen Seiten.",
      "Speichern Sie die Kopie: Seiten mit Bereichen werden zu Bildern, ohne ihren Text."}},
}};

// The table of each interface language; a language without a table of its own shows the English
// items.
constexpr std::array<const HelpTable*, core::UI_LANGUAGE_COUNT> HELP_TABLES = {
    &HELP_TIPS_EN, nullptr, nullptr, nullptr, &HELP_TIPS_DE, nullptr,
    nullptr,       nullptr, nullptr, nullptr, nullptr};

struct PanelTexts {
    std::string_view heading;
    std::string_view close;
};

constexpr std::array<PanelTexts, core::UI_LANGUAGE_COUNT> PANEL_TEXTS = {{
    {"How to use it", "Got it"},
    {"Как пользоваться", "Понятно"},
    {"Чӣ тавр истифода бурдан", "Фаҳмидам"},
    {"Cómo se usa", "Entendido"},
    {"So geht es", "Verstanden"},
    {"Mode d’emploi", "Compris"},
    {"Come si usa", "Capito"},
    {"Como usar", "Entendi"},
    {"Nasıl kullanılır", "Anladım"},
    {"使い方", "わかりました"},
    {"使用方法", "知道了"},
}};

// The three steps shown for an editor without steps of its own.
constexpr std::array<ui::MessageId, 3> GENERAL_STEPS = {271, 272, 273};

const HelpTips* find_tips(UiLanguage language, std::string_view id) {
    const HelpTable* own = HELP_TABLES.at(static_cast<std::size_t>(language));
    const HelpTable& table = own != nullptr ? *own : HELP_TIPS_EN;
    const auto found = std::ranges::find(table, id, &HelpTips::id);
    return found == table.end() ? nullptr : &*found;
}

std::string operation_id(std::string_view tool) { return "edit." + std::string(tool); }

void add_space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }

void wrapped(ui::FontFamily family, float size, ui::Color color, std::string_view text) {
    ui::ScopedFont font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(color));
    ImGui::PushTextWrapPos(0.0F);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A 22-point marker, 10 points of space and the wrapped text at 14 points.
void marker_row(const ui::Palette& palette, std::string_view text, const auto& paint_marker) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(22.0F, 22.0F));
    paint_marker(ImGui::GetWindowDrawList(), ImVec2(origin.x + 11.0F, origin.y + 11.0F));
    ImGui::SameLine(0.0F, 10.0F);
    wrapped(ui::FontFamily::Proportional, 14.0F, palette.text, text);
}

void feature_row(const ui::Palette& palette, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        painter->AddCircleFilled(centre, 9.0F, ui::to_imgui(palette.success), 24);
        const std::array<ImVec2, 3> check = {ImVec2(centre.x - 4.0F, centre.y + 0.2F), ImVec2(centre.x - 1.2F, centre.y + 3.0F),
                                             ImVec2(centre.x + 4.2F, centre.y - 2.8F)};
        painter->AddPolyline(check.data(), static_cast<int>(check.size()), IM_COL32_WHITE, ImDrawFlags_None, 2.0F);
    });
}

void step_row(const ui::Palette& palette, std::size_t number, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        painter->AddCircleFilled(centre, 11.0F, ui::to_imgui(palette.accent), 24);
        const std::string digits = std::to_string(number);
        ImFont* font = ui::font_for(ui::FontFamily::Bold, 12.5F);
        const ImVec2 size = font->CalcTextSizeA(12.5F, FLT_MAX, 0.0F, digits.c_str());
        painter->AddText(font, 12.5F, ImVec2(centre.x - size.x * 0.5F, centre.y - size.y * 0.5F),
                         ui::to_imgui(palette.on_accent), digits.c_str());
    });
}

void help_content(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    if (const auto picture = ui::editor_icon(tool, palette.dark)) {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(HELP_PANEL_WIDTH, 262.0F));
        ImGui::GetWindowDrawList()->AddImageRounded(*picture, min, ImVec2(min.x + HELP_PANEL_WIDTH, min.y + 262.0F),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 12.0F);
    }
    add_space(12.0F);
    const std::string id = operation_id(tool);
    if (const auto texts = ui::editor_texts(language, id)) {
        wrapped(ui::FontFamily::Bold, 20.0F, palette.text, texts->name);
        wrapped(ui::FontFamily::Proportional, 14.0F, palette.text_muted, texts->description);
    }
    const auto features = editor_features(language, id);
    if (!features.empty()) {
        add_space(14.0F);
        for (const std::string_view feature : features) {
            feature_row(palette, feature);
            add_space(6.0F);
        }
    }
    add_space(16.0F);
    wrapped(ui::FontFamily::Bold, 13.0F, palette.text_muted, help_steps_heading(language));
    add_space(6.0F);
    const auto steps = editor_steps(language, id);
    if (steps.empty()) {
        for (std::size_t i = 0; i < GENERAL_STEPS.size(); ++i) {
            step_row(palette, i + 1, ui::mac_key_names(ui::catalogue_message(language, GENERAL_STEPS[i])));
            add_space(6.0F);
        }
    } else {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            step_row(palette, i + 1, ui::mac_key_names(steps[i]));
            add_space(6.0F);
        }
    }
}

// The close button: at least 110 x 32, accent fill, its label bold in the on-accent colour.
bool help_footer(const ui::Palette& palette, UiLanguage language) {
    const std::string label(help_close_text(language));
    const ImVec4 fill = ui::to_imgui_vec(palette.accent);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.on_accent));
    bool clicked = false;
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 14.0F);
        const float text = ImGui::CalcTextSize(label.c_str()).x + 2.0F * ImGui::GetStyle().FramePadding.x;
        clicked = ImGui::Button(label.c_str(), ImVec2(std::max(110.0F, text), 32.0F));
    }
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace

std::span<const std::string_view> editor_features(UiLanguage language, std::string_view id) {
    const HelpTips* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    return tips->features;
}

std::span<const std::string_view> editor_steps(UiLanguage language, std::string_view id) {
    const HelpTips* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    const auto count = static_cast<std::size_t>(std::ranges::count_if(tips->steps, [](std::string_view s) { return !s.empty(); }));
    return std::span(tips->steps).first(count);
}

std::size_t editor_help_step_count(std::string_view tool) {
    const auto steps = editor_steps(UiLanguage::English, operation_id(tool));
    return steps.empty() ? GENERAL_STEPS.size() : steps.size();
}

std::string_view help_steps_heading(UiLanguage language) {
    return ui::mac_key_names(PANEL_TEXTS.at(static_cast<std::size_t>(language)).heading);
}

std::string_view help_close_text(UiLanguage language) {
    return ui::mac_key_names(PANEL_TEXTS.at(static_cast<std::size_t>(language)).close);
}

float help_scroll_height(float content_height) { return std::max(content_height - 140.0F, 160.0F); }

bool editor_help_overlay(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    const float content_height = ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y;
    ImGui::PushID("editor-help");
    ImGui::BeginGroup();
    ImGui::BeginChild("help-content", ImVec2(HELP_PANEL_WIDTH, help_scroll_height(content_height)), false,
                      ImGuiWindowFlags_NoBackground);
    help_content(tool, palette, language);
    ImGui::EndChild();
    add_space(12.0F);
    const bool close = help_footer(palette, language);
    ImGui::EndGroup();
    ImGui::PopID();
    return close;
}

}  // namespace quintavel::editors
