/*
 * Holds the English text of every TextId in one array indexed by the id, and fills a text's %1 to
 * %9 placeholders with arguments already rendered. A compile-time check keeps the array in the
 * enum's order with one entry per id, which is what lets English() index it directly. The same
 * array is handed out whole through TextCatalogue, each entry's English text under context
 * CoreText being what a translation is looked up by. Say does no translating of its own: it works
 * on the English only.
 */
#include "text/texts.h"

#include <iterator>

namespace plenart {
namespace {

// Passed as the third field only to the two entries whose misspelt English is kept as it is; every
// other entry leaves that field to the default of TextEntry.
constexpr bool kLegacy = true;

// The mark the translation tools look for: the English text, context
// "CoreText", in which the window looks each text up. The core itself has
// no translation.
#define QT_TRANSLATE_NOOP(context, text) text

// One entry per TextId, in the enum's order: entry i must hold id i, as checked below, so a new
// text goes at the position of its enumerator and Unlisted stays last. The placeholders are %1 to
// %9, each standing for the argument at that position less one; a text may use them in any order
// or skip one. The //: lines are translator comments for the tools, each for the entry below it.
// Rewording an English text changes what the translation tools and the window match it by.
constexpr TextEntry kTexts[] = {
    //: Misspelt on purpose, as users and scripts know it.
    {TextId::RowMissing, QT_TRANSLATE_NOOP("CoreText", "File doesn,t exist"), kLegacy},
    {TextId::RowUnopenable, QT_TRANSLATE_NOOP("CoreText", "Unable to open file")},
    {TextId::RowNotWave, QT_TRANSLATE_NOOP("CoreText", "Not a wave file")},
    {TextId::RowNotPcm, QT_TRANSLATE_NOOP("CoreText", "Not a PCM file")},
    {TextId::RowWidth, QT_TRANSLATE_NOOP("CoreText", "%1 Bits file")},
    {TextId::RowNotFinite, QT_TRANSLATE_NOOP("CoreText", "Not finite samples")},
    {TextId::RowSilent, QT_TRANSLATE_NOOP("CoreText", "Silent")},
    {TextId::RowNoAudio, QT_TRANSLATE_NOOP("CoreText", "No audio data")},
    {TextId::RowInterrupted, QT_TRANSLATE_NOOP("CoreText", "Interrupted")},
    {TextId::RowSameFile, QT_TRANSLATE_NOOP("CoreText", "Same file as an earlier row")},
    {TextId::RowLevel, QT_TRANSLATE_NOOP("CoreText", "%1 dB")},
    {TextId::RowError, QT_TRANSLATE_NOOP("CoreText", "Error: %1")},
    {TextId::RowNotKept, QT_TRANSLATE_NOOP("CoreText", "Original cannot be kept: %1")},
    {TextId::RowInUse, QT_TRANSLATE_NOOP("CoreText", "In use by another program")},
    {TextId::RowRestored, QT_TRANSLATE_NOOP("CoreText", "Restored")},
    {TextId::RowRestoredAttributesNotKept,
     QT_TRANSLATE_NOOP("CoreText", "Restored, but not its owner, group or attributes; the original stays in the Trash")},
    {TextId::RowNothingToUndo, QT_TRANSLATE_NOOP("CoreText", "Nothing to undo")},
    {TextId::RowChangedSinceRun, QT_TRANSLATE_NOOP("CoreText", "Changed since the run; left as it is")},
    {TextId::RowNotInTrash, QT_TRANSLATE_NOOP("CoreText", "Original no longer in the Trash")},
    {TextId::RowNotInOwnTrash, QT_TRANSLATE_NOOP("CoreText", "Original not in a Trash of yours; left as it is")},
    {TextId::RowOriginalNotKept, QT_TRANSLATE_NOOP("CoreText", "Original not kept")},
    //: Misspelt on purpose, as users and scripts know it.
    {TextId::StatusAnalysing, QT_TRANSLATE_NOOP("CoreText", "Analizing file... %1"), kLegacy},
    {TextId::StatusNormalising, QT_TRANSLATE_NOOP("CoreText", "Normalizing file %1 to %2")},
    {TextId::StatusNormalised, QT_TRANSLATE_NOOP("CoreText", "%1 normalized to %2")},
    {TextId::StatusCompressing, QT_TRANSLATE_NOOP("CoreText", "Compressing audio data... %1")},
    {TextId::StatusCompressed, QT_TRANSLATE_NOOP("CoreText", "%1 audio data compressed")},
    {TextId::StatusSilent, QT_TRANSLATE_NOOP("CoreText", "%1 is silent")},
    {TextId::StatusNoAudio, QT_TRANSLATE_NOOP("CoreText", "%1 has no audio data")},
    {TextId::StatusNotFinite, QT_TRANSLATE_NOOP("CoreText", "%1 holds samples that are not finite numbers")},
    {TextId::StatusInterrupted, QT_TRANSLATE_NOOP("CoreText", "%1 interrupted")},
    {TextId::StatusIsNotWave, QT_TRANSLATE_NOOP("CoreText", "%1 is not a wave file")},
    {TextId::StatusIsNotPcm, QT_TRANSLATE_NOOP("CoreText", "%1 is not a PCM file")},
    {TextId::StatusWidth, QT_TRANSLATE_NOOP("CoreText", "Operations not supported at %1 Bit resolution")},
    {TextId::StatusNotKept, QT_TRANSLATE_NOOP("CoreText", "%1 is left as it was: its original cannot be kept")},
    {TextId::InfoSampleRate, QT_TRANSLATE_NOOP("CoreText", "%1 Hz")},
    {TextId::InfoResolution, QT_TRANSLATE_NOOP("CoreText", "%1 Bits")},
    {TextId::InfoMono, QT_TRANSLATE_NOOP("CoreText", "MONO")},
    {TextId::InfoStereo, QT_TRANSLATE_NOOP("CoreText", "STEREO")},
    {TextId::InfoDataSize, QT_TRANSLATE_NOOP("CoreText", "%1 KB")},
    {TextId::ErrorOpen, QT_TRANSLATE_NOOP("CoreText", "Cannot open %1: %2")},
    {TextId::ErrorCreate, QT_TRANSLATE_NOOP("CoreText", "Cannot create %1: %2")},
    {TextId::ErrorRead, QT_TRANSLATE_NOOP("CoreText", "Cannot read %1: %2")},
    {TextId::ErrorWrite, QT_TRANSLATE_NOOP("CoreText", "Cannot write %1: %2")},
    {TextId::ErrorClose, QT_TRANSLATE_NOOP("CoreText", "Cannot close %1: %2")},
    {TextId::ErrorReplace, QT_TRANSLATE_NOOP("CoreText", "Cannot replace %1: %2")},
    {TextId::ErrorRewrite, QT_TRANSLATE_NOOP("CoreText", "Cannot rewrite %1: %2")},
    {TextId::ErrorShortened, QT_TRANSLATE_NOOP("CoreText", "Cannot write %1: the file was shortened by another program")},
    {TextId::ErrorKeepsBeingReplaced, QT_TRANSLATE_NOOP("CoreText", "%1 keeps being replaced by another program")},
    {TextId::ErrorNotKept, QT_TRANSLATE_NOOP("CoreText", "%1: original cannot be kept: %2")},
    {TextId::ErrorInUse,
     QT_TRANSLATE_NOOP("CoreText", "%1 is open for writing in another program; it is left as it is")},
    {TextId::NoticeInPlace, QT_TRANSLATE_NOOP("CoreText", "%1 is rewritten in place, as %2")},
    {TextId::NoticeInPlaceCopyKept,
     QT_TRANSLATE_NOOP("CoreText", "%1 is rewritten in place, as %2; a copy of its original is in the Trash")},
    {TextId::NoticeFolderNotSynced, QT_TRANSLATE_NOOP("CoreText", "the folder of %1 could not be synced: %2")},
    {TextId::NoticePlaceholderSizes,
     QT_TRANSLATE_NOOP("CoreText",
                       "%1: its header's sizes are placeholders, as a recorder leaves them until it ends; "
                       "it may still be being recorded")},
    {TextId::NoticeDataBeyondEnd,
     QT_TRANSLATE_NOOP("CoreText",
                       "%1: its header announces %2 bytes of samples, the file holds %3; "
                       "it may still be being written, or it was cut short")},
    {TextId::WhyAskedFor, QT_TRANSLATE_NOOP("CoreText", "it is asked for")},
    {TextId::WhyHardLinks, QT_TRANSLATE_NOOP("CoreText", "it has other hard links")},
    {TextId::WhyFolderNotWritable, QT_TRANSLATE_NOOP("CoreText", "its folder is not writable")},
    {TextId::WhyNoRoom, QT_TRANSLATE_NOOP("CoreText", "too little free space for a copy")},
    {TextId::WhyAttributes, QT_TRANSLATE_NOOP("CoreText", "its extended attributes cannot be kept")},
    {TextId::WhyOwner, QT_TRANSLATE_NOOP("CoreText", "its owner or group cannot be kept")},
    {TextId::WhyPathUnknown, QT_TRANSLATE_NOOP("CoreText", "its folder's path is unknown")},
    {TextId::WhyRecordUnwritten, QT_TRANSLATE_NOOP("CoreText", "the run's record cannot be written")},
    {TextId::KeepFolderUnknown, QT_TRANSLATE_NOOP("CoreText", "its folder cannot be found")},
    {TextId::KeepNoTrashThere, QT_TRANSLATE_NOOP("CoreText", "there is no Trash on its file system")},
    {TextId::KeepRecordUnwritten, QT_TRANSLATE_NOOP("CoreText", "its record cannot be written: %1")},
    {TextId::KeepNotLinked, QT_TRANSLATE_NOOP("CoreText", "it cannot be linked there: %1")},
    {TextId::KeepChanged, QT_TRANSLATE_NOOP("CoreText", "it was changed by another program")},
    {TextId::KeepNotSynced, QT_TRANSLATE_NOOP("CoreText", "the Trash cannot be synced: %1")},
    {TextId::KeepItsTrashFull, QT_TRANSLATE_NOOP("CoreText", "its Trash holds too many files of that name")},
    {TextId::KeepNoHomeTrash, QT_TRANSLATE_NOOP("CoreText", "there is no Trash in the home folder")},
    {TextId::KeepTrashFull, QT_TRANSLATE_NOOP("CoreText", "the Trash holds too many files of that name")},
    {TextId::LoudnessRate, QT_TRANSLATE_NOOP("CoreText", "Loudness cannot be measured at %1 Hz")},
    {TextId::LoudnessRateOf, QT_TRANSLATE_NOOP("CoreText", "%1: loudness cannot be measured at %2 Hz")},
    {TextId::LoudnessOnlyProcessed,
     QT_TRANSLATE_NOOP("CoreText", "%1: loudness is measured in the wave files that are processed only")},
    {TextId::LoudnessRateRange, QT_TRANSLATE_NOOP("CoreText", "Loudness cannot be measured at %1 Hz (%2 to %3 Hz)")},
    {TextId::LoudnessChannels,
     QT_TRANSLATE_NOOP("CoreText", "Loudness cannot be measured over %1 channels (%2 to %3)")},
    {TextId::LoudnessNotANumber, QT_TRANSLATE_NOOP("CoreText", "Loudness cannot be measured: a sample is not a number")},
    {TextId::LoudnessFailed, QT_TRANSLATE_NOOP("CoreText", "Loudness measurement failed: %1")},
    {TextId::LoudnessTruePeakRange, QT_TRANSLATE_NOOP("CoreText", "true peak out of range")},
    {TextId::LoudnessValueRange, QT_TRANSLATE_NOOP("CoreText", "loudness out of range")},
    {TextId::UndoOriginalUnreadable, QT_TRANSLATE_NOOP("CoreText", "%1: its original cannot be read: %2")},
    {TextId::UndoNoCopyBeside, QT_TRANSLATE_NOOP("CoreText", "%1: no copy of its original can be made beside it: %2")},
    {TextId::UndoNotCopiedBack, QT_TRANSLATE_NOOP("CoreText", "%1: its original cannot be copied back: %2")},
    {TextId::UndoOwnerNotKept, QT_TRANSLATE_NOOP("CoreText", "%1: its owner cannot be kept: %2")},
    {TextId::UndoModeNotKept, QT_TRANSLATE_NOOP("CoreText", "%1: its mode cannot be kept: %2")},
    {TextId::UndoTimesNotKept, QT_TRANSLATE_NOOP("CoreText", "%1: its times cannot be kept: %2")},
    {TextId::UndoCopyNotDurable, QT_TRANSLATE_NOOP("CoreText", "%1: its copy cannot be made durable: %2")},
    {TextId::UndoFolderUnopenable, QT_TRANSLATE_NOOP("CoreText", "%1: its folder cannot be opened: %2")},
    {TextId::UndoUnopenable, QT_TRANSLATE_NOOP("CoreText", "%1: it cannot be opened: %2")},
    {TextId::UndoUnreadable, QT_TRANSLATE_NOOP("CoreText", "%1: it cannot be read: %2")},
    {TextId::UndoNotPutBack, QT_TRANSLATE_NOOP("CoreText", "%1: its original cannot be put back: %2")},
    {TextId::UndoFolderNotSynced, QT_TRANSLATE_NOOP("CoreText", "%1: its folder could not be synced: %2")},
    {TextId::UndoNotMarked, QT_TRANSLATE_NOOP("CoreText", "its record cannot be marked undone: %1")},
    {TextId::UndoFiles, QT_TRANSLATE_NOOP("CoreText", "%1 files")},
    {TextId::UndoOneFile, QT_TRANSLATE_NOOP("CoreText", "1 file")},
    {TextId::UndoPartRestored, QT_TRANSLATE_NOOP("CoreText", "%1 restored")},
    {TextId::UndoPartNothing, QT_TRANSLATE_NOOP("CoreText", "%1 nothing to undo")},
    {TextId::UndoPartChanged, QT_TRANSLATE_NOOP("CoreText", "%1 changed since the run")},
    {TextId::UndoPartNotInTrash, QT_TRANSLATE_NOOP("CoreText", "%1 no longer in the Trash")},
    {TextId::UndoPartNotKept, QT_TRANSLATE_NOOP("CoreText", "%1 original not kept")},
    {TextId::UndoPartMissing, QT_TRANSLATE_NOOP("CoreText", "%1 missing")},
    {TextId::UndoPartFailed, QT_TRANSLATE_NOOP("CoreText", "%1 failed")},
    {TextId::RecordNoRun, QT_TRANSLATE_NOOP("CoreText", "there is no run %1")},
    {TextId::RecordUnreadable, QT_TRANSLATE_NOOP("CoreText", "its record cannot be read: %1")},
    {TextId::RecordDamaged, QT_TRANSLATE_NOOP("CoreText", "its record is damaged at line %1")},
    {TextId::RecordCutShort, QT_TRANSLATE_NOOP("CoreText", "its record is cut short")},
    {TextId::RecordNoHome, QT_TRANSLATE_NOOP("CoreText", "neither XDG_STATE_HOME nor HOME is set")},
    {TextId::RecordUnmade, QT_TRANSLATE_NOOP("CoreText", "%1 cannot be made: %2")},
    {TextId::RecordNothingWritten, QT_TRANSLATE_NOOP("CoreText", "nothing written")},
    {TextId::RecordSameInstant, QT_TRANSLATE_NOOP("CoreText", "too many runs at the same instant")},
    {TextId::RecordUnwritten, QT_TRANSLATE_NOOP("CoreText", "%1: the run's record cannot be written: %2")},
    {TextId::RecordEntryDamaged,
     QT_TRANSLATE_NOOP("CoreText", "its entry of %1 is damaged (line %2); that file is left as it is")},
    {TextId::RecordLineDamaged,
     QT_TRANSLATE_NOOP("CoreText", "line %1 of its record is damaged; the file it named, if any, is left as it is")},
    {TextId::RecordEndsCut,
     QT_TRANSLATE_NOOP("CoreText", "its record ends in a line cut short, the entry of %1; that file is left as it is")},
    {TextId::RecordEndsCutUnnamed,
     QT_TRANSLATE_NOOP("CoreText", "its record ends in a line cut short; the file it named, if any, is left as it is")},
    {TextId::RecordFolderNotOwn, QT_TRANSLATE_NOOP("CoreText", "the record folder %1 belongs to user %2, not to you")},
    {TextId::RecordFolderShared, QT_TRANSLATE_NOOP("CoreText", "others may write in the record folder %1 (mode %2)")},
    {TextId::RecordFolderNotFolder,
     QT_TRANSLATE_NOOP("CoreText", "the record folder %1 is a symbolic link or not a folder")},
    {TextId::RecordNotOwn, QT_TRANSLATE_NOOP("CoreText", "the record %1 belongs to user %2, not to you")},
    {TextId::RecordShared, QT_TRANSLATE_NOOP("CoreText", "others may write the record %1 (mode %2)")},
    {TextId::RecordNotFile, QT_TRANSLATE_NOOP("CoreText", "the record %1 is a symbolic link or not a regular file")},
    {TextId::UndoPartDamaged, QT_TRANSLATE_NOOP("CoreText", "%1 with a damaged entry")},
    {TextId::AboutFile, QT_TRANSLATE_NOOP("CoreText", "%1: %2")},
    {TextId::RowLoudness, QT_TRANSLATE_NOOP("CoreText", "%1 LUFS")},
    {TextId::RowLoudnessPeakLimited, QT_TRANSLATE_NOOP("CoreText", "%1 LUFS (peak-limited)")},
    {TextId::ErrorChangedDuringRun,
     QT_TRANSLATE_NOOP("CoreText", "%1 was changed by another program during the run; it is left as it was")},
    //: A failure in the words of a library, shown as it is.
    {TextId::Unlisted, QT_TRANSLATE_NOOP("CoreText", "%1")},
};

// Walks the whole array at compile time; any entry whose id is not its own index, as from an entry
// left out, doubled or put out of order, makes it false. Example: with RowMissing and
// RowUnopenable swapped, index 0 holds id 1 and the check fails.
constexpr bool InIdOrder() {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    return true;
}
// The order check alone would pass an array cut short at any point, so the size is tied to
// Unlisted as well: the array must hold exactly the ids from 0 to Unlisted. Together the two
// checks let English and Say index by id with no search.
static_assert(InIdOrder() && std::size(kTexts) == static_cast<size_t>(TextId::Unlisted) + 1,
              "one entry per id, in the order of the ids");

}  // namespace

// Hands out the array as it stands, its length written through count before returning, so count
// must point to a size_t. Because of the order check, entry i of what it returns is the text of
// the id whose value is i.
const TextEntry* TextCatalogue(size_t* count) {
    *count = std::size(kTexts);
    return kTexts;
}

// A direct index with no search: the static_assert above makes index and id the same for every id
// from zero to Unlisted. The pointer is to a string literal, so it stays valid for the whole run.
const char* English(TextId id) { return kTexts[static_cast<size_t>(id)].english; }

// Copies the English text a character at a time, putting args[n-1] where it meets %n for n from 1
// to 9. Only one digit is read, so %10 is %1 followed by 0. A placeholder with no argument stays
// as written: Say(TextId::ErrorOpen, {"a.wav"}) gives "Cannot open a.wav: %2". Arguments are
// copied in and not scanned again, so an argument holding "%1" stays as it is, and an argument
// with no placeholder of its own is left out.
std::string Say(TextId id, const std::vector<std::string>& args) {
    std::string out;
    // Runs to the text's terminator; every text in the array is a string literal, so each one ends
    // in one.
    for (const char* p = English(id); *p != '\0'; ++p) {
        // n is the argument index for a placeholder, and otherwise args.size(), which no argument
        // has, so the branch below copies the character. p[1] is read only once p[0] is '%', so
        // never beyond the terminator: a '%' ending the text sees p[1] as '\0' and is copied as it
        // is. Example: at "%2" with two arguments, n is 1 and args[1] goes in.
        const size_t n = p[0] == '%' && p[1] >= '1' && p[1] <= '9' ? static_cast<size_t>(p[1] - '1') : args.size();
        if (n < args.size()) {
            out += args[n];
            // Steps over the digit so that, with the loop's own ++p, the scan resumes after the
            // placeholder; without this step the digit would be copied after the argument, as in
            // "Cannot open a.wav1".
            ++p;
        } else {
            // Every other character is copied one for one, including a '%' without a usable digit
            // after it, such as "%0" or a placeholder past the last argument.
            out += *p;
        }
    }
    // Unlisted, whose text is "%1", with one argument gives that argument alone, which is how
    // MessageOf's text for an exception not of ours reads as its own words.
    return out;
}

// Copies the braced list into a vector and renders through the overload above, so both give the
// same text for the same arguments; Say(TextId::RowLevel, {"-3.0"}) gives "-3.0 dB".
std::string Say(TextId id, std::initializer_list<std::string> args) { return Say(id, std::vector<std::string>(args)); }

}  // namespace plenart
