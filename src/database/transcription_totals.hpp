#pragma once
// The history screen's totals, kept in the file as transcripts come and go so that reading them
// costs one row instead of a pass over every text.
//
// Each transcript row carries its own word count (word_count, null while nobody has counted it:
// rows that another program wrote). Triggers keep the one row of transcription_totals in step
// with every insert, update and delete, inside the writing statement itself, so the totals are
// right after a rollback or a crash too.
#include "database/records.hpp"
#include "database/sqlite.hpp"
#include "foundation/result.hpp"

namespace pelmor::database {

// Adds the word_count column, the totals row and its triggers to a file that lacks any of
// them, counting the rows already stored; all of it in one transaction.
Status migrate_transcription_totals(Connection& db);

// The three totals from the kept row; rows nobody has counted yet are counted (and their
// counts stored) on the way. Once after the start and whenever another connection has written
// the file since, every row's count and the kept row are held against the texts first, and
// rebuilt from them (in one transaction, with a log line of counts) where they differ: another
// program's REPLACE (which runs no delete trigger while recursive_triggers is off) or a
// word_count written by hand would otherwise leave the totals wrong for good.
Result<TranscriptionStats> read_transcription_totals(Connection& db);

}  // namespace pelmor::database
