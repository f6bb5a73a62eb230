// The write rule of the BBS data layer and of the door's own files: a write
// counts as done only when every byte of it is in the file.
//
// A stream keeps what it is given in its buffer, so a full disk or a failing
// device may show only when the buffer goes out, in a flush or in the close.
// Every write is therefore flushed, and the write, the flush and the close
// are each checked; a failure goes back to the caller as a failure, never as
// success. The caller decides what it means (the door reports it as its
// problem and ends with exit code 1).
//
// fswrite (tbsfiles.h) writes through TBWriteChecked, so every share-aware
// write keeps the rule; code that writes a stream directly uses these too,
// buffered or not (the JAM files are unbuffered streams: their flush is
// empty, and the check is the same).
//
// Each of these sets errno to 0 first, so on false errno says why where the
// runtime said (0: it did not), also after a cut-back.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes `size` bytes at the stream's position and flushes them. True only
// when the write, the flush and the stream's error flag all say that every
// byte reached the file. The error flag is cleared first, so an earlier
// failure of the stream does not count against this write. A size of 0 is
// true and writes nothing.
bool TBWriteChecked(FILE* f, const void* buf, size_t size);

// Writes at byte `pos` of the file (a seek, then TBWriteChecked). A failed
// write that began at or past the end of the file is cut back to the old
// end, so that a record that did not go in whole leaves no torn tail for the
// next reader. True only when every byte is in the file.
bool TBWriteAtChecked(FILE* f, long pos, const void* buf, size_t size);

// Cuts the stream's file back to `length` bytes: a length it had before
// this program grew it, to take back a record or a step that did not go in
// whole. Best effort: true when the file is that long now. errno is kept as
// it was, so that the reason of the failure being undone survives.
bool TBCutBack(FILE* f, long length);

// Flushes the stream. True only when nothing is left unwritten and the
// stream shows no error.
bool TBFlushChecked(FILE* f);

// Flushes and closes a stream of the DOS C runtime (dos::fclose). True only
// when the stream showed no error and both the flush and the close
// succeeded; the stream is closed in every case. Null is false. An earlier
// failure that the stream still shows counts (a plain fwrite that failed
// drops its bytes and leaves nothing for the flush to find); clear it with
// clearerr once it has been reported.
bool TBCloseChecked(FILE* f);
