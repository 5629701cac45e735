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

// One row of a help table, built by position from the literals in the tables, so the field order
// has to match the order of the braces there. The fields are views onto string literals and own
// nothing. Because the tables are constants at namespace scope, pointers and spans into a row stay
// valid for the whole run of the program.
struct HelpTips {
    // The full key with its prefix, such as "edit.crop", compared character by character in
    // find_tips. It is a key and not display text, so the German, Spanish and French tables carry
    // it untranslated; a changed spelling in one table would make that tool lose its tips in that
    // language alone.
    std::string_view id;
    // Both entries are expected to be filled. editor_features hands the array out whole without
    // skipping blanks, so a row with a single feature would still draw a second check mark with no
    // text beside it.
    std::array<std::string_view, 2> features;
    // A row that lists fewer than four steps leaves the remaining views empty through aggregate
    // initialisation: "edit.resize" gives two strings, so entries 2 and 3 are empty. editor_steps
    // finds the end of the list by that, which means a blank may stand only after the last real
    // step.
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

// The same in Spanish.
constexpr HelpTable HELP_TIPS_ES = {{
    {"edit.compress",
     {"Equilibrada o Fuerte, o un tamaño objetivo en MB o porcentaje",
      "Las imágenes y los vídeos también pueden reducir sus dimensiones"},
     {"Elige cuánto comprimir: Equilibrada o Fuerte.",
      "Si quieres, reduce los píxeles de imágenes y vídeos.",
      "Si quieres, fija un objetivo: un tamaño de archivo o un porcentaje del original.",
      "Guarda: junto a cada archivo aparece una copia comprimida."}},
    {"edit.metadata",
     {"Campos agrupados por archivo, pista, capítulo, cámara y ubicación",
      "Quita los datos de la cámara o todo con un clic"},
     {"Revisa los campos: archivo, pistas, cámara, GPS. El cuadro de búsqueda encuentra un campo.",
      "Edita los campos de texto o quita cualquier campo con el botón de al lado.",
      "Quitar datos de cámara elimina la ubicación y los detalles de la cámara; Quitar todo vacía todos los campos.",
      "Guarda: la imagen, el sonido y las páginas no se recodifican."}},
    {"edit.crop",
     {"Píxeles exactos, proporciones predefinidas y propias",
      "Gira y voltea mientras recortas"},
     {"Elige una forma: libre, original, 1:1, 16:9 y otras, o una plantilla de redes sociales.",
      "Arrastra el marco o sus esquinas y bordes. Escribe medidas exactas en An y Al si las necesitas.",
      "Si la foto está de lado, gírala o voltéala con los botones de abajo.",
      "Pulsa Aplicar: la copia recortada aparece junto al original."}},
    {"edit.photo",
     {"Quitar neblina, claridad, grano y reducción de ruido",
      "Compara el antes y el después en cualquier momento"},
     {"Mueve los controles de Luz, Color y Detalle. La vista previa cambia al momento.",
      "Mantén pulsado el botón Mantén pulsado para comparar para ver el original; suéltalo para recuperar tu edición.",
      "Blanco y negro quita el color de una vez; Restablecer lo devuelve todo a su estado.",
      "Pulsa Guardar: la copia conserva la resolución completa."}},
    {"edit.annotate",
     {"Etiquetas numeradas, lupa e imágenes desde un archivo",
      "Lápiz y marcador, con deshacer"},
     {"Elige una herramienta arriba: flecha, texto, forma, bocadillo, número, lupa o pincel.",
      "Arrastra sobre la foto para dibujar. Cambia el color y el grosor antes o después.",
      "Selecciona cualquier cosa dibujada para moverla, cambiarla o quitarla con Supr.",
      "Pulsa Guardar: las marcas van a una copia y el original queda como estaba."}},
    {"edit.redact",
     {"Zonas rectangulares, elípticas o a mano alzada que puedes mover",
      "Varias zonas, color sólido o desenfoque"},
     {"Elige una forma (rectángulo, elipse o a mano alzada) y un estilo: color sólido o desenfoque.",
      "Arrastra sobre lo que debe ocultarse. Añade tantas zonas como necesites.",
      "Arrastra una zona para moverla, o sus tiradores para cambiar su tamaño. Supr quita la seleccionada.",
      "Pulsa Guardar una copia: lo que se oculta ahí no se puede recuperar."}},
    {"edit.background",
     {"Degradados, colores u otra imagen, con desenfoque",
      "Margen, esquinas redondeadas, sombra y proporción"},
     {"Elige un fondo: un degradado, un color u otra imagen, desenfocada si quieres.",
      "Ajusta el margen, las esquinas redondeadas y la sombra con los controles.",
      "Para redes sociales, elige una forma de lienzo como 1:1 o 9:16.",
      "Pulsa Guardar: la foto sobre su nuevo fondo aparece junto al original."}},
    {"edit.collage",
     {"Cuadrícula, fila, columna o imagen destacada",
      "Tamaño, espaciado, esquinas y fondo"},
     {"Elige una disposición: una cuadrícula, una fila, una columna o una imagen principal con las demás alrededor.",
      "Arrastra las imágenes para cambiar su orden.",
      "Ajusta el tamaño, el espaciado, las esquinas redondeadas y el color de fondo.",
      "Pulsa Guardar: el collage se guarda como una sola imagen."}},
    {"edit.resize",
     {"Las proporciones se mantienen",
      "Por porcentaje, anchura o altura"},
     {"Elige un porcentaje o escribe la anchura o la altura: la otra se ajusta sola.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.trim_video",
     {"Avanza fotograma a fotograma o escribe códigos de tiempo",
      "Corte exacto o corte rápido al instante"},
     {"Arrastra los extremos naranjas de la tira de fotogramas para conservar la parte que quieres.",
      "Para más precisión, escribe los tiempos de inicio y fin o avanza fotograma a fotograma.",
      "Reprodúcelo para comprobar la parte conservada.",
      "Elige Exacto (recodificado) o Rápido (copiado, cortado en fotogramas clave) y guarda."}},
    {"edit.crop_video",
     {"Tamaño de salida exacto",
      "Giros de un cuarto mientras recortas"},
     {"Arrastra el marco sobre la imagen o escribe el tamaño exacto.",
      "Elige una forma, por ejemplo 9:16 para vídeos cortos.",
      "Gira la imagen un cuarto de vuelta cada vez si hace falta.",
      "Guarda: el sonido queda como estaba."}},
    {"edit.speed",
     {"Las voces conservan su tono; puedes desactivarlo",
      "También funciona con vídeos sin sonido"},
     {"Elige una velocidad, más lenta o más rápida.",
      "Elige si se conserva el tono de la voz; sin ello el sonido se vuelve más grave o más agudo.",
      "Pulsa reproducir: la vista previa va a la velocidad elegida.",
      "Guarda una copia."}},
    {"edit.split",
     {"En los puntos elegidos o en partes iguales",
      "Todos los clips van a una carpeta"},
     {"Marca puntos de corte en la tira de fotogramas o divide en partes iguales.",
      "Reproduce las partes para comprobarlas.",
      "Guarda: todos los clips van a una sola carpeta."}},
    {"edit.frames",
     {"Avanza un fotograma cada vez",
      "Archivos PNG a tamaño completo"},
     {"Busca el momento: arrastra el control o avanza fotograma a fotograma.",
      "Pulsa Añadir fotograma. Reúne tantos fotogramas como quieras.",
      "Guarda: cada fotograma se convierte en un PNG a resolución completa."}},
    {"edit.redact_video",
     {"Cada zona tiene su propio intervalo de tiempo",
      "Color sólido o desenfoque"},
     {"Arrastra sobre la imagen para añadir una zona y elige un color sólido o un desenfoque.",
      "Cada zona tiene su propia barra de tiempo bajo la tira de fotogramas: arrástrala o arrastra sus extremos para ocultar solo una parte del vídeo.",
      "Reprodúcelo para comprobar el resultado.",
      "Guarda una copia."}},
    {"edit.join",
     {"Mezcla clips MP4, MOV y MKV",
      "El primer clip fija el tamaño de imagen"},
     {"Arrastra los clips al orden que quieras.",
      "El primer clip fija el tamaño y la frecuencia de fotogramas; los demás se adaptan a él.",
      "Guarda: obtienes un solo MP4."}},
    {"edit.resize_video",
     {"Las proporciones se mantienen",
      "El sonido se conserva"},
     {"Elige una altura o escribe la tuya: la anchura se ajusta sola.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.mute",
     {"Sin pérdida de calidad",
      "Tarda un momento, incluso con vídeos largos"},
     {"Mira el vídeo si quieres: no hay nada que elegir.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.subtitles",
     {"SRT, VTT, ASS y SSA",
      "Vista previa en el cabezal, tamaño a tu elección"},
     {"Elige el archivo de subtítulos y, para SRT y VTT, el tamaño de las letras.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.normalize",
     {"Sonoridad, rango y pico real en dos pasadas",
      "Niveles antes → después y un interruptor para comparar de oído"},
     {"La ventana mide la sonoridad enseguida y muestra cómo quedará.",
      "Elige una sonoridad objetivo o mantén los −16 LUFS habituales.",
      "Escucha el resultado antes de guardar.",
      "Guarda una copia con un volumen uniforme."}},
    {"edit.trim_audio",
     {"Los extremos en silencio se encuentran solos",
      "Tiempos exactos de inicio y fin, pausas más cortas"},
     {"Arrastra los extremos de la forma de onda para conservar la parte que quieres, o escribe tiempos exactos.",
      "Cortar automáticamente los extremos en silencio encuentra dónde empieza y termina el sonido.",
      "Acortar pausas reduce las pausas largas dentro de la grabación.",
      "Escucha la selección y guarda."}},
    {"edit.bleep",
     {"Añade, mueve y ajusta pitidos en una capa",
      "Compara el original y el resultado con pitidos"},
     {"Arrastra sobre la pista Pitido para marcar un punto.",
      "Arrastra una marca o sus bordes para ajustarla. Clic derecho o Supr la quita.",
      "Compara de oído el original y el resultado.",
      "Guarda una copia."}},
    {"edit.channels",
     {"Volumen izquierdo y derecho",
      "Escucha cada canal por separado"},
     {"Elige mono o estéreo.",
      "Ajusta el volumen de los canales izquierdo y derecho.",
      "Escucha cada canal por separado o el resultado completo.",
      "Guarda una copia."}},
    {"edit.visualizer",
     {"Forma de onda animada o una imagen fija",
      "Horizontal, vertical o cuadrado"},
     {"Elige un vídeo en el que las barras se iluminan con el sonido, o una imagen fija.",
      "Elige una forma (horizontal, vertical o cuadrada) y un color.",
      "La vista previa es exactamente lo que se guardará.",
      "Guarda: el vídeo es un MP4 con el sonido; la imagen, un PNG."}},
    {"edit.fade",
     {"Míralo en la forma de onda",
      "Escúchalo antes de guardar"},
     {"Mueve los controles: la forma de onda muestra los fundidos y el botón de reproducir te deja oírlos.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.bitrate",
     {"Mismo formato",
      "Mira el tamaño que tendrá"},
     {"Elige una tasa de bits: debajo se muestra el tamaño que tendrá el archivo.",
      "Pulsa Aplicar: la copia aparece junto al original."}},
    {"edit.organize_pdf",
     {"Gira, duplica o quita páginas",
      "Si quieres, ajusta todas las páginas a un mismo ancho"},
     {"Arrastra páginas en la cuadrícula para cambiar su orden.",
      "Señala una página para girarla, duplicarla o quitarla.",
      "Si quieres, haz cada página tan ancha como la más estrecha.",
      "Guarda el nuevo PDF: las páginas no se recomprimen."}},
    {"edit.merge_pdf",
     {"Empieza en el orden en que los seleccionaste",
      "Reordena antes de unir"},
     {"Los documentos están en el orden en que los elegiste. Arrastra para reordenar.",
      "Si quieres, iguala el ancho de las páginas.",
      "Guarda: obtienes un solo PDF."}},
    {"edit.redact_pdf",
     {"Las palabras salen de verdad del archivo",
      "Marca zonas en cualquier página"},
     {"Ve a la página y arrastra sobre lo que debe desaparecer. Repite en otras páginas.",
      "Guarda la copia: las páginas con zonas se convierten en imágenes, sin su texto."}},
}};

// The same in French.
constexpr HelpTable HELP_TIPS_FR = {{
    {"edit.compress",
     {"Équilibrée ou Forte, ou une taille cible en Mo ou en pourcentage",
      "Les images et les vidéos peuvent aussi réduire leurs dimensions"},
     {"Choisissez la force de compression : Équilibrée ou Forte.",
      "Réduisez si vous le souhaitez les images et les vidéos en pixels.",
      "Fixez si vous le souhaitez une cible : une taille de fichier ou un pourcentage de l’original.",
      "Enregistrez : une copie compressée apparaît à côté de chaque fichier."}},
    {"edit.metadata",
     {"Champs regroupés par fichier, piste, chapitre, appareil et lieu",
      "Retirez les données de l’appareil ou tout en un clic"},
     {"Parcourez les champs : fichier, pistes, appareil, GPS. La recherche trouve un champ.",
      "Modifiez les champs de texte, ou retirez un champ avec le bouton à côté.",
      "Retirer les données de l’appareil enlève le lieu et les détails de l’appareil ; Tout retirer vide chaque champ.",
      "Enregistrez : l’image, le son et les pages ne sont pas réencodés."}},
    {"edit.crop",
     {"Pixels exacts, formats prédéfinis et personnalisés",
      "Pivoter et retourner pendant le recadrage"},
     {"Choisissez une forme : libre, originale, 1:1, 16:9 et d’autres, ou un modèle pour les réseaux sociaux.",
      "Faites glisser le cadre, ou ses coins et ses bords. Tapez des tailles exactes dans L et H si besoin.",
      "Si la photo est couchée, pivotez-la ou retournez-la avec les boutons du dessous.",
      "Appuyez sur Appliquer : la copie recadrée apparaît à côté de l’original."}},
    {"edit.photo",
     {"Anti-brume, clarté, grain et réduction du bruit",
      "Comparez avant et après à tout moment"},
     {"Déplacez les curseurs sous Lumière, Couleur et Détail. L’aperçu change à mesure.",
      "Gardez Maintenir pour comparer enfoncé pour voir l’original ; relâchez pour retrouver votre retouche.",
      "Noir et blanc retire la couleur d’un geste ; Réinitialiser remet tout en place.",
      "Appuyez sur Enregistrer : la copie garde la pleine résolution."}},
    {"edit.annotate",
     {"Étiquettes numérotées, loupe et images depuis un fichier",
      "Stylo et surligneur, avec annulation"},
     {"Choisissez un outil en haut : flèche, texte, forme, bulle, numéro, loupe ou pinceau.",
      "Faites glisser sur la photo pour dessiner. Changez la couleur et l’épaisseur avant ou après.",
      "Sélectionnez un élément dessiné pour le déplacer, le modifier ou le supprimer avec Suppr.",
      "Appuyez sur Enregistrer : les marques vont dans une copie et l’original reste tel quel."}},
    {"edit.redact",
     {"Zones rectangulaires, elliptiques ou à main levée, déplaçables",
      "Plusieurs zones, couleur unie ou flou"},
     {"Choisissez une forme (rectangle, ellipse ou main levée) et un style : couleur unie ou flou.",
      "Faites glisser sur ce qui doit être caché. Ajoutez autant de zones que nécessaire.",
      "Faites glisser une zone pour la déplacer, ou ses poignées pour la redimensionner. Suppr retire celle qui est sélectionnée.",
      "Appuyez sur Enregistrer une copie : ce qui y est caché ne peut pas être récupéré."}},
    {"edit.background",
     {"Dégradés, couleurs ou une autre image, avec flou",
      "Marge, coins arrondis, ombre et format"},
     {"Choisissez un fond : un dégradé, une couleur ou une autre image, floutée si vous voulez.",
      "Réglez la marge, les coins arrondis et l’ombre avec les curseurs.",
      "Pour les réseaux sociaux, choisissez une forme de toile comme 1:1 ou 9:16.",
      "Appuyez sur Enregistrer : la photo sur son nouveau fond apparaît à côté de l’original."}},
    {"edit.collage",
     {"Grille, ligne, colonne ou image vedette",
      "Taille, espacement, coins et fond"},
     {"Choisissez une disposition : une grille, une ligne, une colonne, ou une image principale entourée des autres.",
      "Faites glisser les images pour changer leur ordre.",
      "Réglez la taille, l’espacement, les coins arrondis et la couleur du fond.",
      "Appuyez sur Enregistrer : le collage est enregistré en une seule image."}},
    {"edit.resize",
     {"Les proportions sont gardées",
      "Par pourcentage, largeur ou hauteur"},
     {"Choisissez un pourcentage, ou tapez la largeur ou la hauteur : l’autre suit.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.trim_video",
     {"Avancez image par image ou tapez des codes temporels",
      "Coupe exacte ou coupe rapide instantanée"},
     {"Faites glisser les extrémités orange sur la pellicule pour garder la partie voulue.",
      "Pour plus de précision, tapez les temps de début et de fin ou avancez image par image.",
      "Lisez-la pour vérifier la partie gardée.",
      "Choisissez Exacte (réencodée) ou Rapide (copiée, coupée aux images clés), puis enregistrez."}},
    {"edit.crop_video",
     {"Taille de sortie exacte",
      "Quarts de tour pendant le recadrage"},
     {"Faites glisser le cadre sur l’image, ou tapez la taille exacte.",
      "Choisissez une forme, par exemple 9:16 pour les vidéos courtes.",
      "Faites pivoter l’image d’un quart de tour à la fois si besoin.",
      "Enregistrez : le son reste tel quel."}},
    {"edit.speed",
     {"Les voix gardent leur hauteur ; vous pouvez le désactiver",
      "Fonctionne aussi avec les vidéos muettes"},
     {"Choisissez une vitesse, plus lente ou plus rapide.",
      "Choisissez de garder ou non la hauteur de la voix ; sinon le son devient plus grave ou plus aigu.",
      "Appuyez sur lecture : l’aperçu défile à la vitesse choisie.",
      "Enregistrez une copie."}},
    {"edit.split",
     {"Aux points choisis ou en parts égales",
      "Tous les clips arrivent dans un dossier"},
     {"Placez des points de coupe sur la pellicule, ou découpez en parts égales.",
      "Lisez les parties pour les vérifier.",
      "Enregistrez : tous les clips vont dans un seul dossier."}},
    {"edit.frames",
     {"Avancez d’une image à la fois",
      "Fichiers PNG en pleine taille"},
     {"Trouvez le moment : faites glisser le curseur ou avancez image par image.",
      "Appuyez sur Ajouter l’image. Rassemblez autant d’images que vous voulez.",
      "Enregistrez : chaque image devient un PNG en pleine résolution."}},
    {"edit.redact_video",
     {"Chaque zone a sa propre plage de temps",
      "Couleur unie ou flou"},
     {"Faites glisser sur l’image pour ajouter une zone, et choisissez une couleur unie ou un flou.",
      "Chaque zone a sa propre barre de temps sous la pellicule : faites-la glisser, ou ses extrémités, pour ne cacher qu’une partie de la vidéo.",
      "Lisez-la pour vérifier le résultat.",
      "Enregistrez une copie."}},
    {"edit.join",
     {"Mélangez des clips MP4, MOV et MKV",
      "Le premier clip fixe la taille de l’image"},
     {"Faites glisser les clips dans l’ordre voulu.",
      "Le premier clip fixe la taille et la fréquence d’images ; les autres s’y adaptent.",
      "Enregistrez : vous obtenez un seul MP4."}},
    {"edit.resize_video",
     {"Les proportions sont gardées",
      "Le son est conservé"},
     {"Choisissez une hauteur, ou tapez la vôtre : la largeur suit.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.mute",
     {"Aucune perte de qualité",
      "Ne prend qu’un instant, même pour les longues vidéos"},
     {"Regardez la vidéo si vous voulez : il n’y a rien à choisir.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.subtitles",
     {"SRT, VTT, ASS et SSA",
      "Aperçu à la tête de lecture, taille au choix"},
     {"Choisissez le fichier de sous-titres, et la taille des lettres pour SRT et VTT.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.normalize",
     {"Sonie, plage et crête réelle en deux passes",
      "Niveaux avant → après, et un interrupteur pour comparer à l’oreille"},
     {"La fenêtre mesure la sonie tout de suite et montre ce qu’elle deviendra.",
      "Choisissez une sonie cible, ou gardez les −16 LUFS habituels.",
      "Écoutez le résultat avant d’enregistrer.",
      "Enregistrez une copie au volume régulier."}},
    {"edit.trim_audio",
     {"Silences aux extrémités trouvés automatiquement",
      "Temps de début et de fin exacts, pauses plus courtes"},
     {"Faites glisser les extrémités de la forme d’onde pour garder la partie voulue, ou tapez des temps exacts.",
      "Couper automatiquement les silences aux extrémités trouve où le son commence et s’arrête.",
      "Raccourcir les pauses resserre les longues pauses de l’enregistrement.",
      "Écoutez la sélection et enregistrez."}},
    {"edit.bleep",
     {"Ajoutez, déplacez et redimensionnez des bips sur un calque",
      "Comparez l’original et la version bipée"},
     {"Faites glisser sur la piste Bip pour marquer un passage.",
      "Faites glisser une marque ou ses bords pour l’ajuster. Un clic droit ou Suppr la retire.",
      "Comparez l’original et le résultat à l’oreille.",
      "Enregistrez une copie."}},
    {"edit.channels",
     {"Volume gauche et droit",
      "Écoutez chaque canal seul"},
     {"Choisissez mono ou stéréo.",
      "Réglez le volume des canaux gauche et droit.",
      "Écoutez chaque canal seul, ou le résultat entier.",
      "Enregistrez une copie."}},
    {"edit.visualizer",
     {"Forme d’onde animée ou image fixe",
      "Paysage, portrait ou carré"},
     {"Choisissez une vidéo où les barres s’allument avec le son, ou une image fixe.",
      "Choisissez une forme (paysage, portrait ou carré) et une couleur.",
      "L’aperçu est exactement ce qui sera enregistré.",
      "Enregistrez : la vidéo est un MP4 avec le son, l’image un PNG."}},
    {"edit.fade",
     {"Voyez-le sur la forme d’onde",
      "Écoutez-le avant d’enregistrer"},
     {"Déplacez les curseurs : la forme d’onde montre les fondus, le bouton lecture vous les fait entendre.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.bitrate",
     {"Même format",
      "Voyez la taille qu’il fera"},
     {"Choisissez un débit : la taille du fichier obtenu s’affiche en dessous.",
      "Appuyez sur Appliquer : la copie apparaît à côté de l’original."}},
    {"edit.organize_pdf",
     {"Pivotez, dupliquez ou retirez des pages",
      "Mettez si vous voulez toutes les pages à une même largeur"},
     {"Faites glisser les pages dans la grille pour changer leur ordre.",
      "Pointez une page pour la pivoter, la dupliquer ou la retirer.",
      "Rendez si vous voulez chaque page aussi large que la plus étroite.",
      "Enregistrez le nouveau PDF : les pages ne sont pas recompressées."}},
    {"edit.merge_pdf",
     {"Commence dans l’ordre où vous les avez sélectionnés",
      "Réordonnez avant de fusionner"},
     {"Les documents sont dans l’ordre où vous les avez choisis. Faites glisser pour réordonner.",
      "Harmonisez si vous voulez la largeur des pages.",
      "Enregistrez : vous obtenez un seul PDF."}},
    {"edit.redact_pdf",
     {"Les mots quittent vraiment le fichier",
      "Marquez des zones sur n’importe quelle page"},
     {"Allez à la page et faites glisser sur ce qui doit disparaître. Recommencez sur d’autres pages.",
      "Enregistrez la copie : les pages avec des zones deviennent des images, sans leur texte."}},
}};

// The table of each interface language; a language without a table of its own shows the English
// items.
constexpr std::array<const HelpTable*, core::UI_LANGUAGE_COUNT> HELP_TABLES = {
    &HELP_TIPS_EN, nullptr, nullptr, &HELP_TIPS_ES, &HELP_TIPS_DE, &HELP_TIPS_FR,
    nullptr,       nullptr, nullptr, nullptr,       nullptr};

// The fixed wording around the tips, which belongs to the panel and not to a tool. It is kept
// apart from the help tables because each interface language has its own row here, even where the
// tips themselves fall back to English.
struct PanelTexts {
    // Drawn above the steps, whether they are the tool's own or the general ones.
    std::string_view heading;
    // Serves as the caption of the close button, as part of its ImGui identifier and as the
    // measure for its width, so a longer translation widens the button.
    std::string_view close;
};

// Rows are picked by the numeric value of UiLanguage, so their order must follow that enumeration
// and agree with HELP_TABLES: Spanish is at index 3, German at 4 and French at 5 in both. A
// language inserted in the middle needs its row at the same place in both arrays. A missing row
// would still compile and leave the last language with empty texts, since the array size is fixed
// by UI_LANGUAGE_COUNT.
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

// Finds the row for a full id in the table of the language and returns null when there is none.
// The fallback to English works for whole tables only: a language with a null entry in HELP_TABLES
// reads the English table, but an id absent from the German table gives null even if the English
// table has it. New tools therefore need a row in each of the four tables. The returned pointer
// refers to constant data, and the caller does not own it.
const HelpTips* find_tips(UiLanguage language, std::string_view id) {
    // The checked access throws std::out_of_range for a value outside the enumeration instead of
    // reading past the array. A null result is a normal one here and means that the language has
    // no table of its own.
    const HelpTable* own = HELP_TABLES.at(static_cast<std::size_t>(language));
    // Binding a reference avoids copying the 29 rows. Italian, for instance, has a null entry, so
    // the reference goes to HELP_TIPS_EN.
    const HelpTable& table = own != nullptr ? *own : HELP_TIPS_EN;
    // A linear scan that compares only the id of each row through the projection. The rows need no
    // sorting, and if an id stood twice in a table the first row would win.
    const auto found = std::ranges::find(table, id, &HelpTips::id);
    // The iterator is turned into a plain pointer so that callers can test for null and need not
    // know which table was searched. The address is of the row inside the static table, not of a
    // copy.
    return found == table.end() ? nullptr : &*found;
}

// Turns the short tool name into the key used by the tables and by ui::editor_texts: "crop"
// becomes "edit.crop". The argument must come without the prefix, since "edit.crop" would become
// "edit.edit.crop" and match no row. The result owns its characters, so a caller that keeps a view
// of the id has to keep the string alive as well.
std::string operation_id(std::string_view tool) { return "edit." + std::string(tool); }

// Adds a vertical gap by submitting an empty item of zero width. ImGui puts its own item spacing
// after this item as after any other, so the visible distance is the given points plus what the
// style adds around it.
void add_space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }

// Draws one block of text that breaks at the right edge of the window or child it is in. The
// panel's texts other than the step numbers and the button label pass through here. Colour and
// wrap position are pushed and popped within the call, so the caller's style is the same
// afterwards.
void wrapped(ui::FontFamily family, float size, ui::Color color, std::string_view text) {
    // The font object lives until the function returns, so the line breaks are worked out and the
    // glyphs drawn under the same font. It has to be created before the text is submitted.
    ui::ScopedFont font(family, size);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(color));
    // Zero means the right edge of the content region, not a width of zero; a negative value would
    // switch wrapping off. The edge is that of the current window, so inside the scrolling child
    // the lines follow the child's width and not the editor window's.
    ImGui::PushTextWrapPos(0.0F);
    // Both ends are passed because a string_view need not end in a null character. The unformatted
    // call also prints a percent sign in a text as it is, where ImGui::Text would read it as the
    // start of a format directive.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    // Wrap position and colour are on separate ImGui stacks, and each push above needs its own
    // pop. One left over would carry on into whatever the window draws next.
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A 22-point marker, 10 points of space and the wrapped text at 14 points.
void marker_row(const ui::Palette& palette, std::string_view text, const auto& paint_marker) {
    // The position is read before the marker's space is reserved, because the next call moves the
    // cursor on and the corner of the marker could then no longer be asked for.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Painting into the draw list takes up no room in the layout, so an empty item of the marker's
    // size holds the place. It also gives the SameLine below an item to stand beside, and keeps
    // the row at least 22 points high when the text has a single line.
    ImGui::Dummy(ImVec2(22.0F, 22.0F));
    // The painter receives the middle of the reserved square, half of 22 from each side: with the
    // corner at (40, 100) the centre is (51, 111). It should draw no further than 11 points from
    // there. It is called at once and not stored, which is why the callers' lambdas may capture
    // their arguments by reference.
    paint_marker(ImGui::GetWindowDrawList(), ImVec2(origin.x + 11.0F, origin.y + 11.0F));
    // The first argument of zero continues right after the marker instead of at a fixed offset,
    // and the second replaces the style's horizontal spacing. The text thus starts 32 points from
    // the row's left edge.
    ImGui::SameLine(0.0F, 10.0F);
    // The text is one wrapped item, so its second and later lines begin under the first one and
    // not under the marker. Its top is level with the top of the marker.
    wrapped(ui::FontFamily::Proportional, 14.0F, palette.text, text);
}

// Draws a feature as a check mark in a filled circle with the text beside it. Only the marker is
// defined here; position, spacing and text are left to marker_row, which keeps features and steps
// aligned in the same column.
void feature_row(const ui::Palette& palette, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        // The radius of 9 leaves 2 points free on each side of the 22-point square, so this circle
        // looks slightly smaller than the one with a step number. It goes into the draw list first
        // because later shapes are painted over earlier ones.
        painter->AddCircleFilled(centre, 9.0F, ui::to_imgui(palette.success), 24);
        // The corners of the check mark, relative to the centre: the left tip, the low point, the
        // upper right tip. Screen coordinates grow downwards, so adding to y moves down. With the
        // centre at (11, 11) the points are (7, 11.2), (9.8, 14) and (15.2, 8.2), all within the
        // circle.
        const std::array<ImVec2, 3> check = {ImVec2(centre.x - 4.0F, centre.y + 0.2F), ImVec2(centre.x - 1.2F, centre.y + 3.0F),
                                             ImVec2(centre.x + 4.2F, centre.y - 2.8F)};
        // The line is left open: three points give two strokes, while the closed flag would add a
        // third from the last point back to the first and make a triangle. The points are copied
        // into the draw list during the call, so a local array is enough.
        painter->AddPolyline(check.data(), static_cast<int>(check.size()), IM_COL32_WHITE, ImDrawFlags_None, 2.0F);
    });
}

// Draws a step as its number in an accent-coloured circle with the text beside it. The number is
// printed exactly as given, so callers with an index from zero have to add one.
void step_row(const ui::Palette& palette, std::size_t number, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        // A radius of 11 fills the whole 22-point square that marker_row reserves. A larger circle
        // would run into the rows above and below or into the gap before the text.
        painter->AddCircleFilled(centre, 11.0F, ui::to_imgui(palette.accent), 24);
        // The string must stay alive until AddText has run, as both calls below read its
        // characters through a pointer.
        const std::string digits = std::to_string(number);
        // Draw list text does not need a font pushed on the stack: font and size are passed to it
        // directly. The same pair has to be used for measuring and for drawing, or the number
        // would sit off centre.
        ImFont* font = ui::font_for(ui::FontFamily::Bold, 12.5F);
        // FLT_MAX sets no limit on the width and the zero turns wrapping off, so the result is the
        // plain size of the digits on one line.
        const ImVec2 size = font->CalcTextSizeA(12.5F, FLT_MAX, 0.0F, digits.c_str());
        // AddText takes the upper left corner, so half of the measured size is subtracted to
        // centre the number. Digits measuring 8 by 12 around the centre (51, 111) start at (47,
        // 105). Measuring each time keeps a number of two digits centred as well.
        painter->AddText(font, 12.5F, ImVec2(centre.x - size.x * 0.5F, centre.y - size.y * 0.5F),
                         ui::to_imgui(palette.on_accent), digits.c_str());
    });
}

// Lays out the scrolling part of the panel from top to bottom: picture, name and description,
// features, then steps. Picture, texts and features are optional and leave out their rows when
// nothing is found, but the steps are shown in any case, with the general ones as a substitute. It
// draws into the current window and expects editor_help_overlay to have opened the child first.
// The close button is not part of it, so that it cannot scroll away.
void help_content(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    // The lookup uses the short tool name, not the prefixed id needed further down, and the
    // palette's dark flag selects the variant. Without a picture no room is reserved, and the
    // texts move up to the top of the panel.
    if (const auto picture = ui::editor_icon(tool, palette.dark)) {
        // Taken before the empty item below advances the cursor, as in marker_row; the picture is
        // then painted from this corner.
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // Reserves the picture's area in the layout, because the draw list call that follows adds
        // no item. Without it the name and description would be written across the picture. The
        // height of 262 appears again in the lower corner below, and the two have to be changed
        // together.
        ImGui::Dummy(ImVec2(HELP_PANEL_WIDTH, 262.0F));
        // The texture coordinates from (0, 0) to (1, 1) take the whole picture and stretch it to
        // the reserved area, so a picture with other proportions would look distorted. White as
        // the tint leaves its colours as they are, and 12 is the corner radius.
        ImGui::GetWindowDrawList()->AddImageRounded(*picture, min, ImVec2(min.x + HELP_PANEL_WIDTH, min.y + 262.0F),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 12.0F);
    }
    add_space(12.0F);
    // Kept in a named string because the lookups take a view of it, and it is needed for the
    // texts, the features and the steps alike.
    const std::string id = operation_id(tool);
    // Name and description come from the interface catalogue and not from the help tables. If
    // there is no entry, both lines are left out and the rest of the panel is still drawn.
    if (const auto texts = ui::editor_texts(language, id)) {
        wrapped(ui::FontFamily::Bold, 20.0F, palette.text, texts->name);
        wrapped(ui::FontFamily::Proportional, 14.0F, palette.text_muted, texts->description);
    }
    // An id without a row gives an empty span here. For a language that has no table of its own
    // the features come back in English, next to a heading in the interface language.
    const auto features = editor_features(language, id);
    // The test also covers the gap, so a tool without features does not leave an extra blank
    // stretch between its description and the steps.
    if (!features.empty()) {
        add_space(14.0F);
        for (const std::string_view feature : features) {
            feature_row(palette, feature);
            add_space(6.0F);
        }
    }
    add_space(16.0F);
    // Drawn without a condition, because at least the general steps follow it.
    wrapped(ui::FontFamily::Bold, 13.0F, palette.text_muted, help_steps_heading(language));
    add_space(6.0F);
    // The span points into the static table, so it can be used throughout the loops below without
    // copying any text.
    const auto steps = editor_steps(language, id);
    // Empty means that the language's table has no row for this tool. The choice is between the
    // two lists as a whole; general steps are not added to a short list of the tool's own.
    if (steps.empty()) {
        for (std::size_t i = 0; i < GENERAL_STEPS.size(); ++i) {
            // The general steps are message numbers and not strings, so each is looked up for the
            // current language while drawing. An Italian user therefore gets these through the
            // Italian catalogue lookup, whereas steps from the help tables would reach that user
            // in English. The index starts at zero and the label at one.
            step_row(palette, i + 1, ui::mac_key_names(ui::catalogue_message(language, GENERAL_STEPS[i])));
            add_space(6.0F);
        }
    } else {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Steps pass through ui::mac_key_names just before drawing, like the general ones
            // above. The tables hold a single wording such as "Delete", so a caller that takes the
            // steps from editor_steps gets them without this conversion.
            step_row(palette, i + 1, ui::mac_key_names(steps[i]));
            add_space(6.0F);
        }
    }
}

// The close button: at least 110 x 32, accent fill, its label bold in the on-accent colour.
bool help_footer(const ui::Palette& palette, UiLanguage language) {
    // A copy is made because the ImGui calls below expect a string that ends in a null character,
    // which a string_view does not promise. The text is also the button's identifier, which the id
    // pushed in editor_help_overlay keeps apart from another button with the same caption in the
    // window.
    const std::string label(help_close_text(language));
    // One colour is used for the normal, the hovered and the pressed state, so the button does not
    // change its fill under the pointer. Leaving out one of the three pushes would let the colour
    // of the general style show through in that state.
    const ImVec4 fill = ui::to_imgui_vec(palette.accent);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    // Covers only the label. It is pushed together with the fill so that text and background come
    // from the same pair of palette colours.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.on_accent));
    // Declared outside the inner block, since the result has to outlive the font's scope and is
    // returned only after the colours have been restored.
    bool clicked = false;
    {
        // The block limits the bold font to the measuring and the button. Both must be inside it,
        // as CalcTextSize works with the current font; measured outside, the width would belong to
        // another font than the one the label is drawn in.
        ui::ScopedFont font(ui::FontFamily::Bold, 14.0F);
        // The width the label needs, with the frame padding on both sides. A label of 120 points
        // with a padding of 8 needs 136.
        const float text = ImGui::CalcTextSize(label.c_str()).x + 2.0F * ImGui::GetStyle().FramePadding.x;
        // The larger of the two widths is used: a label needing 76 points gets a button of 110,
        // one needing 136 gets 136. Longer translations are therefore not cut off, while the
        // height stays at 32. The call returns true only in the frame in which the click is
        // completed.
        clicked = ImGui::Button(label.c_str(), ImVec2(std::max(110.0F, text), 32.0F));
    }
    // The count must equal the number of colour pushes above. With a smaller one the accent
    // colours would leak into the rest of the window, and a larger one would take away colours
    // that the caller has pushed.
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace

// Takes the full id, such as "edit.crop", and returns the two features of its row, or an empty
// span if the table in use has no such row. The span refers to the static table and not to the id,
// so the id may be a temporary and the result may be kept.
std::span<const std::string_view> editor_features(UiLanguage language, std::string_view id) {
    const HelpTips* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    // The array converts to a span over its elements in place. This is sound because tips points
    // to a table row; a span over a local copy of the row would dangle after the return.
    return tips->features;
}

// Works like editor_features but cuts off the unused entries, so a caller can loop over the result
// without testing for blanks. An empty span means that the tool has no steps of its own, and
// help_content and editor_help_step_count both take that as the sign to use the general ones.
std::span<const std::string_view> editor_steps(UiLanguage language, std::string_view id) {
    const HelpTips* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    // Counts the filled entries and treats the count as the length of the list, which is right
    // only while blanks stand at the end. For "edit.split" three of four are filled and the count
    // is 3. A blank between two steps would shorten the list from the wrong end: with the first
    // and third filled, the count of 2 would return the first and the blank, and drop the third.
    const auto count = static_cast<std::size_t>(std::ranges::count_if(tips->steps, [](std::string_view s) { return !s.empty(); }));
    // The count cannot exceed the four entries of the array, so taking the first part stays within
    // bounds, as span::first requires.
    return std::span(tips->steps).first(count);
}

// Tells how many numbered steps the panel shows for a tool. Unlike the two functions above it
// takes the short name, such as "crop", and adds the prefix itself. For example, "mute" gives 2
// and "join" gives 3.
std::size_t editor_help_step_count(std::string_view tool) {
    // The English table can stand for the others because the rows of the German, Spanish and
    // French tables have the same number of steps; a step added to one translation alone would
    // make this count differ from the panel. The temporary id is gone after this statement, but
    // the span refers to the table and remains valid.
    const auto steps = editor_steps(UiLanguage::English, operation_id(tool));
    // Mirrors the choice made in help_content, so an unknown tool counts the three general steps
    // and the result is never zero. If the fallback there changes, this has to change with it.
    return steps.empty() ? GENERAL_STEPS.size() : steps.size();
}

// Reads the row of PANEL_TEXTS at the language's own index, so there is no fallback to English as
// there is for the tips. A value outside the enumeration throws std::out_of_range.
std::string_view help_steps_heading(UiLanguage language) {
    return ui::mac_key_names(PANEL_TEXTS.at(static_cast<std::size_t>(language)).heading);
}

// Uses the same row as help_steps_heading. The result is a view without a promised null
// terminator, so code that passes it to ImGui as a C string has to copy it first, as help_footer
// does.
std::string_view help_close_text(UiLanguage language) {
    return ui::mac_key_names(PANEL_TEXTS.at(static_cast<std::size_t>(language)).close);
}

// Gives the scrolling child the window's content height less 140 points, but not less than 160. A
// height of 700 gives 560, and 300 gives exactly 160, as does anything smaller, zero included. The
// gap of 12 and the 32-point button that editor_help_overlay puts below the child fit into the 140
// held back. The lower limit also matters to ImGui: a child height of zero or less would not be a
// fixed size but one relative to the space left.
float help_scroll_height(float content_height) { return std::max(content_height - 140.0F, 160.0F); }

// Draws the whole panel, with the scrolling content above and the close button fixed below, and
// returns true in the frame in which the button is clicked. It keeps no state: the caller calls it
// in each frame while the help is open, inside an ImGui window, and decides what a true result
// leads to.
bool editor_help_overlay(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    // Measured before the child is opened, because afterwards the same calls would describe the
    // child. Taking the difference of the two edges removes the window padding and title bar from
    // the figure: edges at 8 and 708 give 700 and so a child of 560.
    const float content_height = ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y;
    // Puts the child and the button into an identifier scope of their own, so that their names
    // cannot collide with items of the editor window that have the same label.
    ImGui::PushID("editor-help");
    // The group holds the left edge for everything up to EndGroup. If the caller has placed the
    // panel beside something else, the gap and the button stay under the child instead of going
    // back to the window's left margin. To the caller's layout the panel then counts as one item.
    ImGui::BeginGroup();
    // Only this child scrolls, so long steps or a low window do not push the button out of reach.
    // It has no border and no background of its own, and the editor window's background shows
    // through. The return value can be ignored because drawing into a clipped child is allowed and
    // costs only time.
    ImGui::BeginChild("help-content", ImVec2(HELP_PANEL_WIDTH, help_scroll_height(content_height)), false,
                      ImGuiWindowFlags_NoBackground);
    help_content(tool, palette, language);
    // Must follow BeginChild whatever that returned. From here on items go to the outer window
    // again, which is what puts the footer outside the scrolling area.
    ImGui::EndChild();
    add_space(12.0F);
    // The result is stored and not returned at once, because the group and the identifier scope
    // still have to be closed on the way out.
    const bool close = help_footer(palette, language);
    // Closed in the reverse order of opening. Returning early on a click would leave both open,
    // and ImGui would find its stacks out of balance at the end of the window.
    ImGui::EndGroup();
    ImGui::PopID();
    return close;
}

}  // namespace quintavel::editors
