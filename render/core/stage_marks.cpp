/*
 * Keeps a thread's open scopes as a chain through outer_, with tMarks at the innermost, so scopes
 * must close in reverse order of opening.
 */
#include "render/core/stage_marks.h"

namespace lustrovia {

namespace {
thread_local ScopedStageMarks* tMarks = nullptr;
}  // namespace

ScopedStageMarks::ScopedStageMarks(StageMarkFunc mark, void* self)
    : mark_(mark), self_(self), outer_(tMarks) {
  tMarks = this;
}

ScopedStageMarks::~ScopedStageMarks() { tMarks = outer_; }

void MarkStage(FrameStage finished) {
  // An inner scope with a null mark silences those around it.
  if (ScopedStageMarks* marks = tMarks; marks && marks->mark_) marks->mark_(marks->self_, finished);
}

}  // namespace lustrovia
