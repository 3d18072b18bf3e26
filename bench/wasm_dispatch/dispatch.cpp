// Two ways to dispatch an interpreter's instructions in WebAssembly, on a toy
// machine of seven forms: one function whose computed gotos the compiler makes
// one br_table (as the fast loop in cpu/window_loop.cpp), or one function per
// form, each ending in a tail call through a table (return_call_indirect:
// built with -DTAIL_CALLS -mtail-call). `run` executes words from vm->code
// until `lim` words have been fetched or a halt word; bench/wasm_dispatch/run
// times both in Chromium.
//
// A word is op(4) rd(4) rs(4) imm(4): 0 add rd,rs; 1 sub rd,rs; 2 add rd,imm;
// 3 back by imm8 words if the last result was not zero; 4 load rd from [rs];
// 5 store rd to [rs]; 6 halt. The flags are kept as the core keeps them (the
// result, and two operands for carry and overflow).
#include <cstdint>
#include <cstring>

struct Vm {
  uint32_t r[16];
  uint32_t nz, x, y;
  uint8_t mem[1024];
  const uint16_t* code;
};

#define R(n) vm->r[n]
#define RD R((w >> 8) & 15)
#define RS R((w >> 4) & 15)
#define ADD(a, b) (nz = (a) + (b), x = ~(a), y = (b), nz)
#define SUB(a, b) (nz = (a) - (b), x = (a), y = (b), nz)
#define LOAD(v, a) std::memcpy(&(v), vm->mem + ((a) & 1020), 4)
#define STORE(a, v) std::memcpy(vm->mem + ((a) & 1020), &(v), 4)

#ifdef TAIL_CALLS
using Form = uint64_t (*)(Vm*, int64_t off, int64_t lim, uint32_t w);
extern const Form kForms[16];
#define nz vm->nz
#define x vm->x
#define y vm->y
#define NEXT()                                                      \
  do {                                                              \
    if (off >= lim) return off;                                     \
    w = vm->code[off++];                                            \
    [[clang::musttail]] return kForms[w >> 12](vm, off, lim, w);    \
  } while (0)
#define FORM(name) static uint64_t name(Vm* vm, int64_t off, int64_t lim, uint32_t w)
FORM(add) { const uint32_t a = RD, b = RS; RD = ADD(a, b); NEXT(); }
FORM(sub) { const uint32_t a = RD, b = RS; RD = SUB(a, b); NEXT(); }
FORM(addi) { const uint32_t a = RD, b = w & 15; RD = ADD(a, b); NEXT(); }
FORM(jrne) { if (nz != 0) off -= w & 255; NEXT(); }
FORM(ld) { uint32_t v; LOAD(v, RS); RD = v; NEXT(); }
FORM(st) { STORE(RS, RD); NEXT(); }
FORM(halt) { (void)lim; (void)w; return off; }
const Form kForms[16] = {add, sub, addi, jrne, ld, st, halt, halt, halt, halt, halt, halt, halt, halt, halt, halt};
extern "C" uint64_t run(Vm* vm, int64_t lim) {
  const uint32_t w = vm->code[0];
  return kForms[w >> 12](vm, 1, lim, w);
}
#else
extern "C" uint64_t run(Vm* vm, int64_t lim) {
  static const void* const kForms[16] = {&&add, &&sub, &&addi, &&jrne, &&ld, &&st, &&halt, &&halt,
                                         &&halt, &&halt, &&halt, &&halt, &&halt, &&halt, &&halt, &&halt};
  int64_t off = 0;
  uint32_t w = 0, nz = vm->nz, x = vm->x, y = vm->y;
#define NEXT()                        \
  do {                                \
    if (off >= lim) goto halt;        \
    w = vm->code[off++];              \
    goto* kForms[w >> 12];            \
  } while (0)
  NEXT();
add: { const uint32_t a = RD, b = RS; RD = ADD(a, b); NEXT(); }
sub: { const uint32_t a = RD, b = RS; RD = SUB(a, b); NEXT(); }
addi: { const uint32_t a = RD, b = w & 15; RD = ADD(a, b); NEXT(); }
jrne: if (nz != 0) off -= w & 255; NEXT();
ld: { uint32_t v; LOAD(v, RS); RD = v; NEXT(); }
st: STORE(RS, RD); NEXT();
halt:
  vm->nz = nz;
  vm->x = x;
  vm->y = y;
  return off;
}
#endif
