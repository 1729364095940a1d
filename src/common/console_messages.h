// Every text the converter prints on the console, in one place.
//
// The texts are kept byte for byte as they stand, mixed languages, odd
// spellings and blank lines included: people and scripts compare runs by
// them. A text with a conversion is a printf format, written with
// Print(console, kX, ...) so that the compiler checks the arguments
// (FILCABEX_PRINTF); the others are written as they are. Each constant
// says where it is printed. Tests that look for a message build it from
// the constant; a test that pins a whole console output keeps its own
// literal, so that a changed text shows there. Every constant has its
// entry under CONSOLE MESSAGES in docs/filcabex.1, keyed by its name.
#pragma once

namespace filcabex {

// --- The command line (src/driver/command_line.cc) ---------------------------

// The help text, for -h and --help.
inline constexpr char kHelp[] =
    "Usage: filcabex [OPTIONS] STORE...\n"
    "\n"
    "Converts PFC mail stores into MIME message files, one .eml file per mail,\n"
    "or into one mbox file or one Maildir per folder. Several stores are\n"
    "converted one after the other, each as if it were the only one.\n"
    "\n"
    "The message files go into the directory mail_<mailbox> beside the store (or\n"
    "in DIR), named after the mail's folder and local send time\n"
    "(In_030304_142403.eml); a tag log STORE.pfc.txt beside them lists what the\n"
    "store held that did not become message content. File names and Date lines\n"
    "follow the local time zone (TZ).\n"
    "\n"
    "Every file appears whole or not at all, and none replaces another: a file\n"
    "that an earlier run wrote with the same bytes is left alone, and a mail\n"
    "whose name is taken by another file is written as _2, _3, ... instead.\n"
    "An interrupt (Ctrl-C) keeps the files that are complete, removes the rest\n"
    "and ends the whole run.\n"
    "\n"
    "Options (anywhere before --; a short option takes its value attached or\n"
    "as the next argument, -oDIR or -o DIR, a long one after = or as the next\n"
    "argument):\n"
    "  -o DIR, --output=DIR\n"
    "                 write the mail directories and the tag logs into DIR\n"
    "                 (created if missing) instead of beside each store\n"
    "  -f FORMAT, --format=FORMAT\n"
    "                 eml (the default): one .eml file per mail;\n"
    "                 mbox: In.mbox, Out.mbox, Root.mbox (mboxrd);\n"
    "                 maildir: the Maildirs In/, Out/, Root/ (cur, new, tmp)\n"
    "  -j N, --jobs=N write with N threads (1 to 32); the default takes the\n"
    "                 processors this run may use, 2 to 8; 1: everything on\n"
    "                 one thread. The output is the same for every N.\n"
    "  --no-sync      do not wait until the files are on the disk before saying\n"
    "                 done (faster; a power loss soon after may leave them empty)\n"
    "  --recover      also convert the mail records that the table of contents\n"
    "                 does not reach (deleted mails, a damaged or lost table),\n"
    "                 into the folders Recovered-In, Recovered-Out, Recovered-Root\n"
    "  -q, --quiet    nothing on standard output (no listing, progress or\n"
    "                 statistics); standard error still says what went wrong\n"
    "                 and what each store came to\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end of options (for a store whose name starts with -)\n"
    "\n"
    "Exit status: 0 when every run completed and every file was written, 1 when\n"
    "a run ended early or an output file could not be written, 2 for a wrong\n"
    "command line, 3 when a store is damaged (mail may be missing or\n"
    "incomplete); of several stores, the worst: 1 before 3 before 0.\n";

// --- The run (src/driver/conversion_run.cc) ---------------------------------

// A command line without a store, or with an option that is wrong.
inline constexpr char kUsage[] = "FILCABEX pfc-file\n";
// The first line of every run.
inline constexpr char kStart[] = "Lets go:\n";
// The store path, when the store cannot be opened.
inline constexpr char kCantOpenStore[] = "Can't open %s!\n";
// The magic at the start of the store, up to its first zero byte.
inline constexpr char kStoreId[] = "ID: %.*s\n";
// A magic that is not that of a store, or a header too short to name the
// MainTOC.
inline constexpr char kWrongFormat[] = "Wrong file format! Must be AOLV M100.\n";
// The offset of the MainTOC, as the header gives it.
inline constexpr char kMainTocAt[] = "MainTOC at = 0x%x\n";
// No MainTOC signature there, or its size and count cut short.
inline constexpr char kMainTocWrongFormat[] = "TOC falsches Format!\n";
// The item count of the MainTOC.
inline constexpr char kMainTocSize[] = "TOC size = %d items\n";
// MainTOC item 1, which names the mailbox, is not a record.
inline constexpr char kNoMailboxNameRecord[] = "RS00 bei Mailbox-Namen-Index erwartet.\n\n";
// The mailbox name the output directory takes.
inline constexpr char kReadingMailbox[] = "Reading mailbox of %s\n";
// The tag log path, when the tag log cannot be opened (the run ends).
inline constexpr char kCantOpenTagLog[] = "Can't open log file %s!\n";
// The tag log path, when the tag log could not be written completely.
inline constexpr char kCantWriteTagLog[] = "Can't write log file %s!\n";
// A MainTOC item that does not point at a record.
inline constexpr char kWrongRecordSignature[] = "Error: Wrong ID: should be RS00!\n";
// The MainTOC item whose record the end of the file cuts short.
inline constexpr char kRecordCutShort[] = "*** Item %d: the file ends inside this record ***\n";
// A record found outside the MainTOC (--recover) that the end of the file
// cuts short: where it begins.
inline constexpr char kFoundRecordCutShort[] = "*** Record at 0x%08llx: the file ends inside this record ***\n";
// One mark per mail read.
inline constexpr char kProgressMark[] = ".";

// --- Decoding an item (src/decode) --------------------------------------------

// tag_decoder.cc: a value length the file cannot hold, and the tag (six
// hexadecimal digits); the rest of the chunk is passed over.
inline constexpr char kInvalidValueLength[] = "*** Invalid value length %d *** [0x%s]\n";
// tag_decoder.cc: a type code of unknown framing, and the tag; the rest of
// the chunk is passed over.
inline constexpr char kUnknownDataTag[] = "*** Unknown Data-Tag *** [0x%s]\n";
// tag_decoder.cc: the text of a short message item.
inline constexpr char kShortMessage[] = "\nShortMsg: %s\n";
// address_list.cc: a sent-from list after a sender was set: the sender
// kept and the list dropped.
inline constexpr char kSenderConflict[] = "\nSender conflict: %s <-> %s\n";
// timestamp.cc: a send time counted from 1970 in a record whose time base
// is 1980, and the value.
inline constexpr char kTimeBase1970Not1980[] = "\nTimeBase-Error: 1970 statt 1980 0x%08x\n";
// timestamp.cc: a send time counted from 1980 in a record whose time base
// is 1970, and the value.
inline constexpr char kTimeBase1980Not1970[] = "\nTimeBase-Error: 1980 statt 1970 0x%08x\n";
// timestamp.cc: a send time of an older version read as counted from
// 1980: the version, the time in decimal and hexadecimal, the mail id.
inline constexpr char kReadFrom1980[] = "Ver:%d : %d / 0x%x : ID: 0x%08x\n";
// timestamp.cc: a send time before 1970, far in the future, or too far
// from the time the record already holds.
inline constexpr char kImplausibleYear[] = "Jahr falsch\n\n";

// --- Writing a message (src/render, src/mime) ----------------------------------

// body_normalization.cc: the normalized HTML text is longer than the
// estimate of its size.
inline constexpr char kBufferOverflow[] = "Puffer\xFC" "berlauf!\n\n";
// inline_references.cc: a picture file name of unknown extension; the
// file name follows as it stands, then "\n".
inline constexpr char kUnknownImageType[] = "Unbekannter Inline-Image-Typ: ";
// inline_references.cc: a picture reference of an IMG tag without a size.
inline constexpr char kImageSizeMissing[] = "Inlinesize fehlt.\n\n";
// inline_references.cc: a picture reference of a BODY tag without a size.
inline constexpr char kBackgroundSizeMissing[] = "Inlinesize-Angabe fehlt im BACKGROUND.\n\n";
// body_part.cc: a picture whose chunks do not add up to its declared size:
// the bytes there and declared, the picture's id and the mail's send time.
inline constexpr char kImageDataCorrupt[] =
    "Inlinedaten korrupt: %lld von %lld Bytes vorhanden. IMG-ID: %s, Time:0x%08x\n";
// body_part.cc: a BODY or IMG tag without a ">" after it, so that the
// picture references of the text could not all be rewritten: the mail's
// send time and id.
inline constexpr char kImageDataError[] = "Fehler bei Inlinedaten: Time=0x%08x, ID=0x%08x\n";

// --- Mail output (src/driver/mail_output.cc) ---------------------------------

// How many forwarded ids name no kept mail.
inline constexpr char kForwardedMailsNotFound[] = "\n%d forwarded mails not found!\n";
// A message file that cannot be opened, in the place of its writing.
inline constexpr char kCantOpenMessageFile[] = "Kann Datei <%s> nicht \xF6" "ffnen!!!\n";
// A message file that could not be written completely, in the place of
// its closing.
inline constexpr char kCantWriteMessageFile[] = "Can't write file <%s> completely!\n";

// --- Standard error (src/driver/conversion_run.cc, mail_output.cc) -----------

// Why a path could not be opened, made, written or removed: the path, then
// the reason (the system's text for the error, or one of those below).
inline constexpr char kErrorLine[] = "filcabex: %s: %.*s\n";
// A read of the store that failed (not its end): the store, the byte that
// could not be read, the item of the record it lies in, and the system's
// reason. The record is not written.
inline constexpr char kStoreReadFailed[] = "filcabex: %s: can't read byte %llu (item %d): %.*s\n";
// Reasons of the converter's own.
inline constexpr char kEndsInHeader[] = "the file ends inside its header";
inline constexpr char kEndsInMainToc[] = "the file ends inside its table of contents";
inline constexpr char kNotAStore[] = "not a PFC store";
inline constexpr char kUnknownReason[] = "input/output error";
// A file of another run held the name a message file or the tag log was
// to take: the name, and the next free one of its series, which the file
// took instead.
inline constexpr char kHoldsAnotherMail[] = "filcabex: %s holds another mail: written as %s\n";
inline constexpr char kHoldsAnotherTagLog[] = "filcabex: %s holds another tag log: written as %s\n";
// A wrong command line, then the hint; the usage line follows on standard
// output.
inline constexpr char kNoStoreGiven[] = "filcabex: no store given\n";
inline constexpr char kUnknownOption[] = "filcabex: unknown option '%s'\n";
inline constexpr char kOptionNeedsDirectory[] = "filcabex: option '%s' needs a directory\n";
inline constexpr char kOptionNeedsFormat[] = "filcabex: option '%s' needs a format (eml, mbox or maildir)\n";
inline constexpr char kOptionTakesNoValue[] = "filcabex: option '%s' takes no value\n";
inline constexpr char kOptionNeedsJobs[] = "filcabex: option '%s' needs a number of threads from 1 to 32\n";
inline constexpr char kUnknownFormat[] = "filcabex: unknown format '%s' (eml, mbox or maildir)\n";
inline constexpr char kTryHelp[] = "Try 'filcabex --help'.\n";
// After the reason of an output path beside the store that cannot be
// written for want of rights (a read-only medium).
inline constexpr char kUseOutputOption[] = " (-o DIR writes the output elsewhere)";
// Temporary files that an earlier run left unfinished (cut off by a power
// loss or a kill), removed: the directory, how many.
inline constexpr char kLeftoversRemoved[] = "filcabex: %s: %u unfinished %s of an earlier run removed\n";
// The files written are being brought onto the disk, and it takes long
// (on a terminal only, before the statistics).
inline constexpr char kWritingToDisk[] = "filcabex: writing to disk ...\n";
// Files of a name that held an empty file (what a power loss leaves of a
// file not yet on the disk), written over: how many, in one line before the
// summary.
inline constexpr char kEmptyFilesWrittenOver[] = "filcabex: %u empty %s left by an earlier run written over\n";
// Temporary files of other runs, of another host or of a process that
// still runs, left alone: the directory, how many.
inline constexpr char kLeftoversOfOtherRuns[] =
    "filcabex: %s: %u temporary %s of another run left alone (it may still be writing)\n";
// The summary after the statistics: the message files written and where,
// then the parts that apply: files written under another name, mails
// already there from an earlier run, mails not written, records damaged,
// records a read of the store failed in, a table of contents the file ends
// inside, files the disk did not confirm to hold.
inline constexpr char kSummaryWritten[] = "filcabex: %u %s written to %s";
inline constexpr char kSummaryOtherName[] = "; %u under another name";
inline constexpr char kSummaryAlreadyThere[] = "; %u %s already there";
inline constexpr char kSummaryNotWritten[] = "; %u %s not written";
inline constexpr char kSummaryDamaged[] = "; %u %s damaged";
inline constexpr char kSummaryNotRead[] = "; %u %s not read";
inline constexpr char kSummaryTocCutShort[] = "; the table of contents is cut short";
inline constexpr char kSummaryNotDurable[] = "; the disk may not hold them all";
// With --recover, a table of contents that cannot be read: the reason.
inline constexpr char kSummaryTableLost[] = "; the table of contents cannot be read (%.*s)";
// With --recover: of the message files written, those of mails found
// outside the table of contents.
inline constexpr char kSummaryRecovered[] = "; %u of them recovered";
// A run without --recover of a store whose table of contents cannot be
// read, after the line that says why: the store.
inline constexpr char kTryRecover[] =
    "filcabex: %s: its table of contents cannot be read: --recover looks for its mails in the whole file\n";
// A run without --recover whose data gaps hold mail records: how many.
inline constexpr char kRecordsOutsideToc[] =
    "filcabex: %u mail %s outside the table of contents: --recover converts them\n";
// A store that ends before the records its table of contents lists: the
// store, its length, and how far the table reaches.
inline constexpr char kStoreCutShort[] =
    "filcabex: %s is cut short: it ends at byte %llu, its table of contents reaches byte %lld "
    "(an incomplete copy?)\n";
// Before the summary, when mails were found already there under names
// other than this run gives them: how many, and the mailbox directory.
inline constexpr char kAlreadyUnderOtherNames[] =
    "filcabex: %u %s already in %s under other names (an earlier run with other settings?); "
    "to convert again, use a new -o DIR\n";
// A run stopped by a signal: the message files that are complete, and
// where they are.
inline constexpr char kInterrupted[] = "filcabex: interrupted: %u message %s written to %s\n";
// A thread writing the message files failed (what failed: the text of the
// error it met): the run stopped as on an interrupt, and the store's run
// gives status 1.
inline constexpr char kWritingThreadFailed[] =
    "filcabex: writing the message files failed (%s): stopped; %u message %s written to %s\n";
// After the summaries of more than one store: how many stores, the
// message files written, then the parts that apply as in the summary,
// then the stores that failed (status 1) and the damaged ones (status 3).
inline constexpr char kTotals[] = "filcabex: %u stores: %u %s written";
inline constexpr char kTotalsFailed[] = "; %u %s failed";
// For -V and --version, with the version.
inline constexpr char kVersion[] = "filcabex %s\n";
// The value of TZ, when it names no zone the C library knows (before a
// conversion; common/local_time.h).
inline constexpr char kUnknownTimeZone[] = "filcabex: unknown time zone '%s': times are in UTC\n";

// --- The statistics (src/driver/statistics.cc) -----------------------------------

// The heading of the statistics, after the walk.
inline constexpr char kStatistics[] = "\nStatistics:\n";
// A stretch of the file that no record covers: from, to, its length.
inline constexpr char kDataGap[] = "Data-Gap [0x%08llx - 0x%08llx] = %lld Bytes\n";
// The records of the walk that were mails, and those that were not.
inline constexpr char kMailCounts[] = "MainTOC: %d mails, %d non-mails\n";
// Bytes the run read, and the size of the file.
inline constexpr char kBytesRead[] = "%lld Bytes read from PFC, (PFC-Size=%lld)\n";
// --recover, after the statistics: the mail records found outside the
// MainTOC, and the bytes they cover.
inline constexpr char kRecoveredRecords[] = "Recovered outside the MainTOC: %u mails, %lld Bytes\n";
// The sum of the data gaps.
inline constexpr char kBytesUnused[] = "%lld Bytes unused\n";
// What is neither read nor a gap.
inline constexpr char kBytesUnidentified[] = "%lld Bytes unidentified\n";

// --- The end of the program (src/driver/main.cc) ------------------------------

// Windows: the last line in a console window that closes with the program
// (opened by Explorer for a double-click or a dropped store); the program
// then waits for Enter.
inline constexpr char kPressEnter[] = "\nPress Enter to close this window.\n";

}  // namespace filcabex
