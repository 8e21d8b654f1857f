; The 32-bit image's first bytes and its interrupt entries.
;
; The loader copies the image to its link address, zeroes the rest of its memory,
; loads a flat stack from the header and jumps past the header with EBX holding the
; loader block's linear address.

bits 32

extern DosStart
extern DosInterrupt
extern _image_end
extern _stack_top

section .note.GNU-stack noalloc noexec nowrite progbits

section .text.start progbits alloc exec
global entry
header:
        dd 0x4F525449                   ; "ITRO"
        dd _image_end                   ; the end of the image's memory
        dd 0
        dd _stack_top
entry:
        cld
        fninit
        ; Double precision for every x87 result (as SSE2 computes), round to nearest,
        ; all exceptions masked.
        fldcw [control_word]
        push ebx
        call DosStart                   ; does not return
.halt:
        hlt
        jmp .halt

control_word:
        dw 0x027F

section .text
; One entry per vector: its number on the stack, then the common part, which hands
; the vector and the frame the processor pushed (error code first where there is
; one) to DosInterrupt. Exceptions do not come back; interrupts return by IRETD.
%assign vector 0
%rep 256
isr_ %+ vector:
        push dword vector
        jmp isr_common
%assign vector vector + 1
%endrep

isr_common:
        pushad
        cld
        mov eax, [esp + 32]             ; the vector
        lea edx, [esp + 36]             ; what the processor pushed
        push edx
        push eax
        call DosInterrupt
        add esp, 8
        popad
        add esp, 4
        iretd

section .rodata
global isr_table
isr_table:
%assign vector 0
%rep 256
        dd isr_ %+ vector
%assign vector vector + 1
%endrep

; void CallLoader(const void* far_pointer): a far call through a 6-byte pointer to a
; loader routine, interrupts as the caller has them.
section .text
global CallLoader
CallLoader:
        mov eax, [esp + 4]
        push ebx
        push esi
        push edi
        push ebp
        call far [eax]
        cld
        pop ebp
        pop edi
        pop esi
        pop ebx
        ret
