/** @file
  Task priority and events of the fake boot services.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Sim/Platform.hpp>

namespace Sim {

// Models the task priority level and event notification of UEFI boot services. Raise and Restore
// move mTpl and log each change; a move in the wrong direction stops the test. Signalling puts
// notify-signal events on mQueue, and DispatchAbove runs those whose TPL lies above a given level,
// so the rest wait for a later Restore. An event handle is the address of its record in mEvents,
// which keeps closed records too.
EFI_TPL
Events::Raise (EFI_TPL NewTpl)
{
  EFI_TPL  Old = mTpl;

  if ((NewTpl < mTpl) || (NewTpl > TPL_HIGH_LEVEL)) {
    Fatal ("RaiseTPL (%u) at TPL %u", (unsigned)NewTpl, (unsigned)mTpl);
  }

  mTplLog.push_back ({ true, Old, NewTpl });
  mTpl = NewTpl;
  return Old;
}

void
Events::Restore (EFI_TPL OldTpl)
{
  if (OldTpl > mTpl) {
    Fatal ("RestoreTPL (%u) at TPL %u", (unsigned)OldTpl, (unsigned)mTpl);
  }

  mTplLog.push_back ({ false, mTpl, OldTpl });
  // Pending notifications run before the level drops. Going from 16 to 4 with one pending at 8, it
  // runs at 8, mTpl returns to 16 and then becomes 4. One pending at 4 stays queued.
  DispatchAbove (OldTpl);
  mTpl = OldTpl;
}

void
Events::DispatchAbove (EFI_TPL Tpl)
{
  // The queue is searched afresh each round, because a notification may signal or close events and
  // so change it.
  for (;;) {
    EventRecord  *Next = nullptr;

    //
    // The highest pending TPL first; within it, the earliest signalled.
    //
    for (EventRecord *Ev : mQueue) {
      // The strict comparison between candidates keeps the earliest on a tie: TPLs queued as 8,
      // 16, 16 run second, third, first.
      if ((Ev->NotifyTpl > Tpl) && ((Next == nullptr) || (Ev->NotifyTpl > Next->NotifyTpl))) {
        Next = Ev;
      }
    }

    if (Next == nullptr) {
      return;
    }

    for (auto It = mQueue.begin (); It != mQueue.end (); ++It) {
      if (*It == Next) {
        mQueue.erase (It);
        break;
      }
    }

    EFI_TPL  Saved = mTpl;

    // Cleared before the call, so a notification can queue its own event again.
    Next->Queued = false;
    // An event whose owner is unloaded is dropped from the queue: MayCall records a fault and the
    // function is not run, nor is Notifies raised.
    if (Sim::Current ().Images.Unloaded (Next->Owner) && !Sim::Current ().Images.MayCall (Next->Owner, Describe (*Next))) {
      continue;
    }

    mTpl = Next->NotifyTpl;
    Next->Notifies++;
    Next->NotifyFunction (reinterpret_cast<EFI_EVENT>(Next), Next->NotifyContext);
    mTpl = Saved;
  }
}

EFI_STATUS
Events::Create (
  UINT32            Type,
  EFI_TPL           NotifyTpl,
  EFI_EVENT_NOTIFY  Function,
  VOID              *Context,
  const EFI_GUID    *Group,
  EFI_EVENT         *Event
  )
{
  mCreateCalls++;
  // An injected failure is used once and comes before the argument checks. If a group was set,
  // creations outside that group pass and leave it armed.
  if (mFailCreate.has_value () &&
      (!mFailCreateGroup.has_value () || ((Group != nullptr) && SameGuid (*Group, *mFailCreateGroup))))
  {
    EFI_STATUS  Status = *mFailCreate;

    mFailCreate.reset ();
    return Status;
  }

  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (((Type & EVT_NOTIFY_SIGNAL) != 0) && ((Type & EVT_NOTIFY_WAIT) != 0)) {
    return EFI_INVALID_PARAMETER;
  }

  if ((Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0) {
    // Both bounds are exclusive, and they apply only to events with a notify type; other events
    // may have a null function.
    if ((Function == nullptr) || (NotifyTpl <= TPL_APPLICATION) || (NotifyTpl >= TPL_HIGH_LEVEL)) {
      return EFI_INVALID_PARAMETER;
    }
  }

  auto  Ev = std::make_unique<EventRecord>();

  Ev->Type           = Type;
  Ev->NotifyTpl      = NotifyTpl;
  Ev->NotifyFunction = Function;
  Ev->NotifyContext  = Context;
  Ev->HasGroup       = Group != nullptr;
  Ev->Group          = Group != nullptr ? *Group : EFI_GUID{};
  Ev->Owner          = Sim::Current ().Images.Running ();
  *Event             = reinterpret_cast<EFI_EVENT>(Ev.get ());
  // The record is allocated on its own, so the handle stays valid when mEvents grows.
  mEvents.push_back (std::move (Ev));
  return EFI_SUCCESS;
}

std::string
Events::Describe (const EventRecord &Ev)
{
  std::string  Text = "notification at TPL " + std::to_string (Ev.NotifyTpl) + " of event";

  return Ev.HasGroup ? Text + " in group " + GuidName (Ev.Group) : Text + " " + std::to_string ((uintptr_t)&Ev);
}

// Compares addresses without dereferencing the handle, so an unknown one gives null. Closed events
// are treated as unknown, whereas Find still returns them.
EventRecord *
Events::Lookup (EFI_EVENT Event)
{
  for (auto &Ev : mEvents) {
    if ((reinterpret_cast<EFI_EVENT>(Ev.get ()) == Event) && !Ev->Closed) {
      return Ev.get ();
    }
  }

  return nullptr;
}

const EventRecord *
Events::Find (EFI_EVENT Event) const
{
  for (auto &Ev : mEvents) {
    if (reinterpret_cast<EFI_EVENT>(Ev.get ()) == Event) {
      return Ev.get ();
    }
  }

  return nullptr;
}

size_t
Events::OpenOf (unsigned Image) const
{
  size_t  Count = 0;

  for (auto &Ev : mEvents) {
    Count += (!Ev->Closed && (Image != 0) && (Ev->Owner == Image)) ? 1 : 0;
  }

  return Count;
}

// Counts every signal but queues an event once: two signals before a dispatch give Signals 2 and a
// single notification.
void
Events::Queue (EventRecord &Ev)
{
  Ev.Signals++;
  if (((Ev.Type & EVT_NOTIFY_SIGNAL) != 0) && !Ev.Queued) {
    Ev.Queued = true;
    mQueue.push_back (&Ev);
  }
}

EFI_STATUS
Events::Signal (EFI_EVENT Event)
{
  EventRecord  *Ev = Lookup (Event);

  if (Ev == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (Ev->HasGroup) {
    SignalGroup (Ev->Group);
  } else {
    Queue (*Ev);
    DispatchAbove (mTpl);
  }

  return EFI_SUCCESS;
}

void
Events::QueueGroup (const EFI_GUID &Group)
{
  for (auto &Ev : mEvents) {
    if (!Ev->Closed && Ev->HasGroup && SameGuid (Ev->Group, Group)) {
      Queue (*Ev);
    }
  }
}

// All members are queued before any runs. That gives priority order across the group, and no
// notification can add to mEvents while QueueGroup walks it.
void
Events::SignalGroup (const EFI_GUID &Group)
{
  QueueGroup (Group);
  DispatchAbove (mTpl);
}

// Dispatches once after queueing everything, so TPL decides the order before list position does.
// Unknown and closed events are skipped.
void
Events::SignalAll (const std::vector<EFI_EVENT> &Signalled)
{
  for (EFI_EVENT Event : Signalled) {
    EventRecord  *Ev = Lookup (Event);

    if (Ev == nullptr) {
      continue;
    }

    if (Ev->HasGroup) {
      QueueGroup (Ev->Group);
    } else {
      Queue (*Ev);
    }
  }

  DispatchAbove (mTpl);
}

EFI_STATUS
Events::Close (EFI_EVENT Event)
{
  EventRecord  *Ev = Lookup (Event);

  if (Ev == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // The record is only marked, which keeps its counters readable. Taking it off the queue cancels
  // a pending notification, and a second Close returns EFI_INVALID_PARAMETER.
  Ev->Closed = true;
  for (auto It = mQueue.begin (); It != mQueue.end (); ++It) {
    if (*It == Ev) {
      mQueue.erase (It);
      break;
    }
  }

  Ev->Queued = false;
  return EFI_SUCCESS;
}

std::vector<const EventRecord *>
Events::All () const
{
  std::vector<const EventRecord *>  Out;

  for (auto &Ev : mEvents) {
    Out.push_back (Ev.get ());
  }

  return Out;
}

// Returns the group's events in creation order, closed ones included.
std::vector<const EventRecord *>
Events::InGroup (const EFI_GUID &Group) const
{
  std::vector<const EventRecord *>  Out;

  for (auto &Ev : mEvents) {
    if (Ev->HasGroup && SameGuid (Ev->Group, Group)) {
      Out.push_back (Ev.get ());
    }
  }

  return Out;
}

} // namespace Sim
