/** @file
  Task priority and events of the fake boot services, dispatched as the DXE
  core does it.

  Signalling an event (or a group: every event created with that group GUID)
  queues the notification functions of its EVT_NOTIFY_SIGNAL members at
  their notification TPL. Queued notifications whose TPL is above the
  current one run at once, highest TPL first and in signal order within one
  TPL, with the current TPL raised to theirs while they run; the others wait
  until RestoreTPL lowers the TPL below theirs.

  An event created while an image runs is that image's (Images.hpp): once
  the image is unloaded its notification is never called, and a dispatch
  that reaches it is recorded as a fault.

  Copyright (c) 2026, Dabrel Dev. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#pragma once

#include "Efi.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sim {

struct EventRecord {
  UINT32              Type;
  EFI_TPL             NotifyTpl;
  EFI_EVENT_NOTIFY    NotifyFunction;
  VOID                *NotifyContext;
  bool                HasGroup;
  EFI_GUID            Group;
  bool                Closed   = false;
  bool                Queued   = false;
  unsigned            Signals  = 0;     ///< Times this event was signalled.
  unsigned            Notifies = 0;     ///< Times its notification ran.
  unsigned            Owner    = 0;     ///< The image that created it (ImageId), 0 for none.
};

struct TplChange {
  bool       Raise;      ///< RaiseTPL (TRUE) or RestoreTPL (FALSE).
  EFI_TPL    From;
  EFI_TPL    To;
};

class Events {
public:
  EFI_TPL Current () const { return mTpl; }
  EFI_TPL Raise (EFI_TPL NewTpl);
  void Restore (EFI_TPL OldTpl);
  const std::vector<TplChange> &TplLog () const { return mTplLog; }

  EFI_STATUS Create (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Function, VOID *Context,
                     const EFI_GUID *Group, EFI_EVENT *Event);
  EFI_STATUS Signal (EFI_EVENT Event);
  EFI_STATUS Close (EFI_EVENT Event);

  /// Signal a group as the platform does (the DXE core's group signal).
  void SignalGroup (const EFI_GUID &Group);

  ///
  /// Signal several events (or their groups) at once, as a service that
  /// signals them at TPL_NOTIFY does: their notifications run once all
  /// are queued, in TPL order. Events that are not (or no longer) open are
  /// passed over.
  ///
  void SignalAll (const std::vector<EFI_EVENT> &Signalled);

  ///
  /// Make the next Create fail with Status, without creating anything; with
  /// a Group, the next Create of an event in that group.
  ///
  void FailNextCreate (EFI_STATUS Status, std::optional<EFI_GUID> Group = std::nullopt)
  {
    mFailCreate      = Status;
    mFailCreateGroup = Group;
  }

  /// Every event created (closed ones included), in creation order.
  std::vector<const EventRecord *> All () const;
  std::vector<const EventRecord *> InGroup (const EFI_GUID &Group) const;
  const EventRecord *Find (EFI_EVENT Event) const;

  /// The events image Image created (ImageId) that are still open.
  size_t OpenOf (unsigned Image) const;
  unsigned CreateCalls () const { return mCreateCalls; }

  /// A notification as a fault names it: its TPL and its group.
  static std::string Describe (const EventRecord &Ev);

private:
  EventRecord *Lookup (EFI_EVENT Event);
  void Queue (EventRecord &Ev);
  void QueueGroup (const EFI_GUID &Group);
  void DispatchAbove (EFI_TPL Tpl);

  EFI_TPL                                     mTpl = TPL_APPLICATION;
  std::vector<TplChange>                      mTplLog;
  std::vector<std::unique_ptr<EventRecord>>   mEvents;
  std::vector<EventRecord *>                  mQueue;        ///< Pending, in signal order.
  std::optional<EFI_STATUS>                   mFailCreate;
  std::optional<EFI_GUID>                     mFailCreateGroup;
  unsigned                                    mCreateCalls = 0;
};

} // namespace Sim
