<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>CoreText</name>
    <message>
        <source>File doesn,t exist</source>
        <extracomment>Misspelt on purpose, as users and scripts know it.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to open file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a wave file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a PCM file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Bits file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not finite samples</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Silent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same file as an earlier row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original cannot be kept: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In use by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restored, but not its owner, group or attributes; the original stays in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changed since the run; left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original no longer in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original not in a Trash of yours; left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original not kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Analizing file... %1</source>
        <extracomment>Misspelt on purpose, as users and scripts know it.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalizing file %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 normalized to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compressing audio data... %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 audio data compressed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is silent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has no audio data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds samples that are not finite numbers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a wave file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a PCM file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operations not supported at %1 Bit resolution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is left as it was: its original cannot be kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Bits</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MONO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>STEREO</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot create %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot close %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot rewrite %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1: the file was shortened by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 keeps being replaced by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: original cannot be kept: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is open for writing in another program; it is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is rewritten in place, as %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is rewritten in place, as %2; a copy of its original is in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder of %1 could not be synced: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its header&apos;s sizes are placeholders, as a recorder leaves them until it ends; it may still be being recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its header announces %2 bytes of samples, the file holds %3; it may still be being written, or it was cut short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is asked for</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it has other hard links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder is not writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too little free space for a copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its extended attributes cannot be kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its owner or group cannot be kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder&apos;s path is unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the run&apos;s record cannot be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder cannot be found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is no Trash on its file system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record cannot be written: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it cannot be linked there: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it was changed by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the Trash cannot be synced: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its Trash holds too many files of that name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is no Trash in the home folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the Trash holds too many files of that name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness cannot be measured at %1 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: loudness cannot be measured at %2 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: loudness is measured in the wave files that are processed only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness cannot be measured at %1 Hz (%2 to %3 Hz)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness cannot be measured over %1 channels (%2 to %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness cannot be measured: a sample is not a number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness measurement failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>true peak out of range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loudness out of range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its original cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no copy of its original can be made beside it: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its original cannot be copied back: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its owner cannot be kept: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its mode cannot be kept: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its times cannot be kept: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its copy cannot be made durable: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its folder cannot be opened: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: it cannot be opened: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: it cannot be read: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its original cannot be put back: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: its folder could not be synced: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record cannot be marked undone: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 restored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 nothing to undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 changed since the run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 no longer in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 original not kept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is no run %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record cannot be read: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record is damaged at line %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record is cut short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>neither XDG_STATE_HOME nor HOME is set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot be made: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>too many runs at the same instant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the run&apos;s record cannot be written: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its entry of %1 is damaged (line %2); that file is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 of its record is damaged; the file it named, if any, is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record ends in a line cut short, the entry of %1; that file is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its record ends in a line cut short; the file it named, if any, is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the record folder %1 belongs to user %2, not to you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>others may write in the record folder %1 (mode %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the record folder %1 is a symbolic link or not a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the record %1 belongs to user %2, not to you</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>others may write the record %1 (mode %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the record %1 is a symbolic link or not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 with a damaged entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 LUFS (peak-limited)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was changed by another program during the run; it is left as it was</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1</source>
        <extracomment>A failure in the words of a library, shown as it is.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EarlierRunsDialog</name>
    <message>
        <source>1 file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record damaged: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can be undone (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot be undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Earlier runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Runs, newest first:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each run&apos;s time, command, file count and whether it can be undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Undo this run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo this run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put back the originals of the chosen run</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileListModel</name>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InfoPanel</name>
    <message>
        <source>Audio SampleRate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bits per sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio data size in KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SampleRate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave Mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bytes per second:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio DataBytes:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Orvel&apos;s professional normalizing audio data compressor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the wave files of the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open wave files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize every file of the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize audio levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress every file of the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress audio levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove every file from the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Plenart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit from application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop the run; the file in process is left as it was</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop the run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In process wave file information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path, sample rate, resolution, channels, byte rate and size of the file in process or selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> In process WaveFile Info </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The files of the list and the outcome of each</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave files in process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The level that Normalize moves each file onto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Normalize </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target level of Normalize, in dB, or in LUFS with Loudness ticked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level meter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The level the knob is set to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level(dB):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The level Normalize moves each file onto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max peak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max peak(dB):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The peak level found in the file in process, in dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adjust to 0.0dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize each peak to 0.0 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level 0.0 dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness (LUFS)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize onto a loudness target in LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What the compressor did</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Plenart </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The average gain the compressor gave the last file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress gain</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress gain:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The compressor gain of the block in process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Progress of the file in process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What the program is doing or did last</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo the last run: put its originals back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fil&amp;e</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;dit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Add files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add wave files to the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add &amp;folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add the wave files of a folder to the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Remove selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Del</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Earlier runs…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List the earlier runs and undo one of them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select &amp;all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select every file of the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Normalize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Compress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Normalize selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normalize the selected files only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;ompress selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compress the selected files only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Plenart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version, licence and the libraries used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of 1 file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AVERAGE: %1dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+L</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alt+K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No wave files in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Files loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> float</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 valid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Level(LUFS):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target loudness of Normalize, in LUFS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target peak level of Normalize, in dB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max Peak</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1/%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not processed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Undo %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run %1 cannot be undone: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undoing %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1; stopped, %2 not undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program could open the manual %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The manual is not installed: %1 is missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;h3&gt;Plenart %1&lt;/h3&gt;&lt;p&gt;Normalizes and compresses PCM and float WAV files in place, as a batch; every replaced original is kept in the Trash.&lt;/p&gt;&lt;p&gt;MIT License. Copyright &amp;copy; 2026 Plenart developers.&lt;/p&gt;&lt;p&gt;Built with Qt %2 (running on Qt %3) and libebur128 for loudness.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Plenart</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunSummary</name>
    <message>
        <source>1 file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; the original is in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; originals are in the Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run stopped, %1 not processed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1. Run stopped, %2 not processed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 normalised</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 compressed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 silent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 without audio data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 same as an earlier row</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left unchanged (original cannot be kept)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunWorker</name>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StandardDialogs</name>
    <message>
        <source>Select wav file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wave files (*.wav)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a folder of wave files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plenart</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Normalizes or compresses PCM and float WAV files, in a window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wave files to load; a folder loads its .wav files.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
