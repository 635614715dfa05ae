// The user-visible texts of the core: each row and status the commands and
// the information fields give, by id, with its English text in one place
// (texts.cpp), so that a front end can show or translate them by id. The
// texts hold no layout: a front end adds its own spacing. Below every layer
// of the core, so that each may word what it reports.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace plenart {

enum class TextId {
    // Rows: a file's outcome.
    RowMissing,
    RowUnopenable,
    RowNotWave,
    RowNotPcm,
    RowWidth,
    RowNotFinite,
    RowSilent,
    RowNoAudio,
    RowInterrupted,
    RowSameFile,
    RowLevel,
    RowError,
    RowNotKept,
    RowInUse,
    // Rows of an undo.
    RowRestored,
    RowRestoredAttributesNotKept,
    RowNothingToUndo,
    RowChangedSinceRun,
    RowNotInTrash,
    RowNotInOwnTrash,
    RowOriginalNotKept,
    // Statuses: what is going on with a file.
    StatusAnalysing,
    StatusNormalising,
    StatusNormalised,
    StatusCompressing,
    StatusCompressed,
    StatusSilent,
    StatusNoAudio,
    StatusNotFinite,
    StatusInterrupted,
    StatusIsNotWave,
    StatusIsNotPcm,
    StatusWidth,
    StatusNotKept,
    // The information fields.
    InfoSampleRate,
    InfoResolution,
    InfoMono,
    InfoStereo,
    InfoDataSize,
    // Errors: the fixed parts of a failing step's message; %1 the file, %2
    // the system's cause. From here on, texts that stand inside others.
    ErrorOpen,
    ErrorCreate,
    ErrorRead,
    ErrorWrite,
    ErrorClose,
    ErrorReplace,
    ErrorRewrite,
    ErrorShortened,
    ErrorKeepsBeingReplaced,
    ErrorNotKept,
    ErrorInUse,
    // Notices: what a run tells beside a file's row.
    NoticeInPlace,
    NoticeInPlaceCopyKept,
    NoticeFolderNotSynced,
    NoticePlaceholderSizes,
    NoticeDataBeyondEnd,
    // Why a file is rewritten in place rather than replaced.
    WhyAskedFor,
    WhyHardLinks,
    WhyFolderNotWritable,
    WhyNoRoom,
    WhyAttributes,
    WhyOwner,
    WhyPathUnknown,
    WhyRecordUnwritten,
    // Why an original cannot be kept in the Trash.
    KeepFolderUnknown,
    KeepNoTrashThere,
    KeepRecordUnwritten,
    KeepNotLinked,
    KeepChanged,
    KeepNotSynced,
    KeepItsTrashFull,
    KeepNoHomeTrash,
    KeepTrashFull,
    // Loudness the commands cannot measure.
    LoudnessRate,
    LoudnessRateOf,
    LoudnessOnlyProcessed,
    // Loudness the meter cannot measure.
    LoudnessRateRange,
    LoudnessChannels,
    LoudnessNotANumber,
    LoudnessFailed,
    LoudnessTruePeakRange,
    LoudnessValueRange,
    // Why an undo could not put a file back, and its summary's parts.
    UndoOriginalUnreadable,
    UndoNoCopyBeside,
    UndoNotCopiedBack,
    UndoOwnerNotKept,
    UndoModeNotKept,
    UndoTimesNotKept,
    UndoCopyNotDurable,
    UndoFolderUnopenable,
    UndoUnopenable,
    UndoUnreadable,
    UndoNotPutBack,
    UndoFolderNotSynced,
    UndoNotMarked,
    UndoFiles,
    UndoOneFile,
    UndoPartRestored,
    UndoPartNothing,
    UndoPartChanged,
    UndoPartNotInTrash,
    UndoPartNotKept,
    UndoPartMissing,
    UndoPartFailed,
    // Why a run's record cannot be read or written.
    RecordNoRun,
    RecordUnreadable,
    RecordDamaged,
    RecordCutShort,
    RecordNoHome,
    RecordUnmade,
    RecordNothingWritten,
    RecordSameInstant,
    RecordUnwritten,
    // A damaged part of a record, which undo passes over, and a record or
    // record folder that is not the user's own.
    RecordEntryDamaged,
    RecordLineDamaged,
    RecordEndsCut,
    RecordEndsCutUnnamed,
    RecordFolderNotOwn,
    RecordFolderShared,
    RecordFolderNotFolder,
    RecordNotOwn,
    RecordShared,
    RecordNotFile,
    UndoPartDamaged,
    // A file's name before what is said of it: "song.wav: Unable to open file".
    AboutFile,
    // A file's row after loudness normalisation: "-21.4 LUFS".
    RowLoudness,
    RowLoudnessPeakLimited,
    // The file was swapped or renamed under the run before its replace.
    ErrorChangedDuringRun,
    // A failure in words not of the program (a library's exception).
    Unlisted,
};

struct TextEntry {
    TextId id;
    const char* english;  // %1, %2: the arguments, in order
    // A spelling kept on purpose from the program this one follows, that
    // users and scripts know; never to be corrected.
    bool legacy = false;
};

// Every text, in the order of TextId.
const TextEntry* TextCatalogue(size_t* count);

// The English text of id.
const char* English(TextId id);

// The English text with %1, %2 ... replaced by args in one pass, so that an
// argument holding "%2" stays as it is; a placeholder without an argument
// stays as it is.
std::string Say(TextId id, std::initializer_list<std::string> args = {});
std::string Say(TextId id, const std::vector<std::string>& args);

}  // namespace plenart
