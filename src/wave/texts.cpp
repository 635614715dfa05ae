/*
 * Holds the English text for every TextId in a table whose position equals the id's value, checked
 * when compiling, and builds messages from it. TextCatalogue hands out the whole table, and Say
 * picks one entry by id and fills its %1 to %9 placeholders from the arguments.
 */
#include "wave/texts.h"

#include <iterator>

namespace plenart {
namespace {

constexpr bool kLegacy = true;

constexpr TextEntry kTexts[] = {
    {TextId::RowMissing, "File doesn,t exist", kLegacy},
    {TextId::RowUnopenable, "Unable to open file"},
    {TextId::RowNotWave, "Not a wave file"},
    {TextId::RowNotPcm, "Not a PCM file"},
    {TextId::RowWidth, "%1 Bits file"},
    {TextId::RowNotFinite, "Not finite samples"},
    {TextId::RowSilent, "Silent"},
    {TextId::RowNoAudio, "No audio data"},
    {TextId::RowInterrupted, "Interrupted"},
    {TextId::RowSameFile, "Same file as an earlier row"},
    {TextId::RowLevel, "%1 dB"},
    {TextId::RowError, "Error: %1"},
    {TextId::RowNotKept, "Original cannot be kept: %1"},
    {TextId::RowRestored, "Restored"},
    {TextId::RowNothingToUndo, "Nothing to undo"},
    {TextId::RowChangedSinceRun, "Changed since the run; left as it is"},
    {TextId::RowNotInTrash, "Original no longer in the Trash"},
    {TextId::RowOriginalNotKept, "Original not kept"},
    {TextId::StatusAnalysing, "Analizing file... %1", kLegacy},
    {TextId::StatusNormalising, "Normalizing file %1 to %2"},
    {TextId::StatusNormalised, "%1 normalized to %2"},
    {TextId::StatusCompressing, "Compressing audio data... %1"},
    {TextId::StatusCompressed, "%1 audio data compressed"},
    {TextId::StatusSilent, "%1 is silent"},
    {TextId::StatusNoAudio, "%1 has no audio data"},
    {TextId::StatusNotFinite, "%1 holds samples that are not finite numbers"},
    {TextId::StatusInterrupted, "%1 interrupted"},
    {TextId::StatusIsNotWave, "%1 is not a wave file"},
    {TextId::StatusIsNotPcm, "%1 is not a PCM file"},
    {TextId::StatusWidth, "Operations not supported at %1 Bit resolution"},
    {TextId::StatusNotKept, "%1 is left as it was: its original cannot be kept"},
    {TextId::InfoSampleRate, "%1 Hz"},
    {TextId::InfoResolution, "%1 Bits"},
    {TextId::InfoMono, "MONO"},
    {TextId::InfoStereo, "STEREO"},
    {TextId::InfoDataSize, "%1 KB"},
};

// True only when every entry sits at the index equal to its id, so Say can index kTexts by id
// without searching.
constexpr bool InIdOrder() {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    return true;
}
// Together with the count check, this fails the build when an id lacks an entry or entries are out
// of order, given InfoDataSize is the highest id.
static_assert(InIdOrder() && std::size(kTexts) == static_cast<size_t>(TextId::InfoDataSize) + 1,
              "one entry per id, in the order of the ids");

}  // namespace

const TextEntry* TextCatalogue(size_t* count) {
    *count = std::size(kTexts);
    return kTexts;
}

std::string Say(TextId id, std::initializer_list<std::string> args) {
    const char* text = kTexts[static_cast<size_t>(id)].english;
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // "%1" to "%9" yield argument index 0 to 8, and every other byte yields args.size(),
        // meaning "copy as is". A placeholder past the arguments is copied literally, so "%2" with
        // one argument stays "%2".
        const size_t n = p[0] == '%' && p[1] >= '1' && p[1] <= '9' ? static_cast<size_t>(p[1] - '1') : args.size();
        if (n < args.size()) {
            out += *(args.begin() + n);
            // Skips the digit just replaced, e.g. "%1 dB" with {"-3.0"} gives "-3.0 dB".
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace plenart
