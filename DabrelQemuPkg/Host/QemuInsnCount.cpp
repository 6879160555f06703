// qemu-insn-count.so: a QEMU TCG plugin that counts the guest instructions
// a boot executes, for tools/bench.sh's whole-boot figure.
//
//   qemu-system-x86_64 -icount shift=0,sleep=off
//     -plugin Build/host-tools/qemu-insn-count.so,out=FILE[,mark=ADDR]... ...
//
// Every translated instruction gets an inline add of one to a 64-bit
// counter (QEMU's inline operation: no call into the plugin per
// instruction), so the count is exact: an instruction is counted when it
// starts executing, a block left early (an exception, an interrupt taken
// between instructions) counts only what ran. When QEMU exits (the guest's
// write to isa-debug-exit ends the process through exit(), which runs the
// plugins' exit callbacks) the count goes to FILE as one line
// "instructions N". Each argument mark=ADDR (a guest virtual address, hex;
// up to eight) adds a line "mark ADDR N" before it, N the count when the
// instruction at ADDR first runs (give or take that one instruction; no
// line when it never ran): tools/bench.sh marks the PEI core's entry point
// (the PEI firmware volume's map gives it) and the DXE core's (which the
// DXE IPL prints), and so splits the boot into SEC, PEI, and DXE with BDS.
// With -icount the virtual clock, and so every timer the
// guest waits for, follows the instruction count, which makes the count
// the same on every run of the same image and command line; without it a
// timer interrupt lands wherever the host's clock puts it and polling
// loops run as long as the host takes.
//
// QEMU 7.2 (Debian's package) loads plugins but ships no qemu-plugin.h:
// the few functions of QEMU's plugin interface used here are declared
// below as that release defines them (QEMU's include/qemu/qemu-plugin.h,
// plugin interface version 1); QEMU resolves them when it loads the
// plugin.
//
// Copyright (c) 2027, Dabrel Dev. All rights reserved.<BR>
// SPDX-License-Identifier: BSD-2-Clause-Patent

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
typedef uint64_t qemu_plugin_id_t;
struct qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_op {
  QEMU_PLUGIN_INLINE_ADD_U64,
};

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);

enum qemu_plugin_cb_flags {
  QEMU_PLUGIN_CB_NO_REGS,
  QEMU_PLUGIN_CB_R_REGS,
  QEMU_PLUGIN_CB_RW_REGS,
};

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn, enum qemu_plugin_op op,
                                                void *ptr, uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

// The interface version this plugin is written against; QEMU refuses a
// plugin whose version it does not support.
__attribute__((visibility("default"))) extern const int qemu_plugin_version;
const int qemu_plugin_version = 1;

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv);
}

namespace {

// One guest processor (tools/bench.sh boots with -smp 1): one counter, which
// the inline adds update from translated code.
uint64_t mInstructions = 0;
// The output file's name, from the plugin's argument. A plain array, not a
// std::string: the plugin's static destructors run before QEMU's own exit
// handlers, which call OnExit.
char mOutPath[4096];

// The marked addresses, and the count at the first execution of each.
struct Mark {
  uint64_t Address;
  bool Seen;
  uint64_t Count;
};
constexpr size_t kMaxMarks = 8;
Mark mMarks[kMaxMarks];
size_t mMarkCount = 0;

void
OnMark(unsigned int, void *UserData) {
  Mark *Hit = static_cast<Mark *>(UserData);
  if (!Hit->Seen) {
    Hit->Seen = true;
    Hit->Count = mInstructions;
  }
}

void
OnTranslate(qemu_plugin_id_t, struct qemu_plugin_tb *Tb) {
  size_t Count = qemu_plugin_tb_n_insns(Tb);
  for (size_t Index = 0; Index < Count; Index++) {
    struct qemu_plugin_insn *Insn = qemu_plugin_tb_get_insn(Tb, Index);
    qemu_plugin_register_vcpu_insn_exec_inline(Insn, QEMU_PLUGIN_INLINE_ADD_U64, &mInstructions, 1);
    // The code at the address may be translated again (another block
    // starting elsewhere); the first execution is what counts.
    for (size_t Which = 0; Which < mMarkCount; Which++) {
      if (qemu_plugin_insn_vaddr(Insn) == mMarks[Which].Address) {
        qemu_plugin_register_vcpu_insn_exec_cb(Insn, OnMark, QEMU_PLUGIN_CB_NO_REGS, &mMarks[Which]);
      }
    }
  }
}

void
OnExit(qemu_plugin_id_t, void *) {
  FILE *Out = std::fopen(mOutPath, "w");
  if (Out == nullptr) {
    std::fprintf(stderr, "qemu-insn-count: cannot write %s\n", mOutPath);
    return;
  }
  for (size_t Which = 0; Which < mMarkCount; Which++) {
    if (mMarks[Which].Seen) {
      std::fprintf(Out, "mark 0x%llx %llu\n", static_cast<unsigned long long>(mMarks[Which].Address),
                   static_cast<unsigned long long>(mMarks[Which].Count));
    }
  }
  std::fprintf(Out, "instructions %llu\n", static_cast<unsigned long long>(mInstructions));
  std::fclose(Out);
}

}  // namespace

int
qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *, int argc, char **argv) {
  for (int Index = 0; Index < argc; Index++) {
    if (std::strncmp(argv[Index], "out=", 4) == 0) {
      std::snprintf(mOutPath, sizeof mOutPath, "%s", argv[Index] + 4);
    } else if (std::strncmp(argv[Index], "mark=", 5) == 0) {
      char *End = nullptr;
      uint64_t Address = std::strtoull(argv[Index] + 5, &End, 16);
      if (End == argv[Index] + 5 || *End != '\0' || mMarkCount == kMaxMarks) {
        std::fprintf(stderr, "qemu-insn-count: mark=%s is not a hex address, or one mark too many (%zu)\n",
                     argv[Index] + 5, kMaxMarks);
        return -1;
      }
      mMarks[mMarkCount++] = Mark{Address, false, 0};
    } else {
      std::fprintf(stderr, "qemu-insn-count: unknown argument '%s' (out=FILE, mark=ADDR)\n", argv[Index]);
      return -1;
    }
  }
  if (mOutPath[0] == '\0') {
    std::fprintf(stderr, "qemu-insn-count: no out=FILE argument\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, OnTranslate);
  qemu_plugin_register_atexit_cb(id, OnExit, nullptr);
  return 0;
}
