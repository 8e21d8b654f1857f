; INTRO.EXE's real-mode part: an MZ program that checks the machine, moves the 32-bit
; image (appended to it) to extended memory, enters flat protected mode and runs it.
; It stays resident below the image as the image's way back to real mode: the image
; far-calls `real_call` to run a real-mode interrupt (BIOS, DOS, or a hardware
; handler it reflects) and `exit_call` to end the program.
;
; nasm -f bin -DIMAGE_FILE="intro.bin" -o INTRO.EXE loader.asm

%ifndef IMAGE_FILE
%error "IMAGE_FILE must name the 32-bit image"
%endif

IMAGE_BASE      equ 0x200000        ; where the image is linked
IMAGE_MAGIC     equ 0x4F525449      ; "ITRO", the image header's first word
BLOCK_MAGIC     equ 0x4B4C4249      ; "IBLK", the loader block's
TRANSFER_BYTES  equ 0x8000          ; the DOS transfer buffer
RM_STACK_BYTES  equ 0x1000

SEL_CODE32      equ 0x08
SEL_DATA32      equ 0x10
SEL_CODE16      equ 0x18
SEL_DATA16      equ 0x20

EXIT_MACHINE    equ 3               ; the machine cannot run the image

; ------------------------------------------------------------------------------------
; The MZ header: no relocations, all memory asked for (the loader shrinks its block
; once the image is in extended memory).
section header start=0
        db 'MZ'
        dw file_bytes % 512
        dw (file_bytes + 511) / 512
        dw 0                        ; relocations
        dw 2                        ; header paragraphs
        dw 0                        ; paragraphs needed beyond the load module
        dw 0xFFFF                   ; paragraphs wanted
        dw 0                        ; SS, relative to the load module
        dw boot_stack_top - load_start  ; SP
        dw 0                        ; checksum
        dw start - load_start       ; IP
        dw 0                        ; CS
        dw 0x1C                     ; relocation table
        dw 0                        ; overlay
        times 32 - ($ - $$) db 0

; ------------------------------------------------------------------------------------
section text follows=header vstart=0
bits 16
load_start:

; The block the image reads (its layout is LoaderBlock in loader_block.h).
align 4
block:
block_magic     dd BLOCK_MAGIC
psp_segment     dw 0
loader_segment  dw 0
real_call_ptr   dd real_call            ; far pointer for the image: offset, selector
                dw SEL_CODE16
                dw 0
exit_call_ptr   dd exit_call
                dw SEL_CODE16
                dw 0
transfer_linear dd 0
transfer_seg    dw 0
transfer_size   dw TRANSFER_BYTES
; Registers in and out of a real-mode call.
reg_eax         dd 0
reg_ebx         dd 0
reg_ecx         dd 0
reg_edx         dd 0
reg_esi         dd 0
reg_edi         dd 0
reg_ebp         dd 0
reg_ds          dw 0
reg_es          dw 0
reg_flags       dw 0                    ; in: the flags the handler returns to; out: its flags
reg_vector      db 0
break_flag      db 0                    ; set by Ctrl+Break or Ctrl+C in real mode
pic_masks       db 0, 0                 ; the masks found at start
                dw 0
image_top       dd 0                    ; the linear end of the image's memory
block_end:

; ---- loader state -------------------------------------------------------------------
align 8
gdt:
        dq 0
        dq 0x00CF9A000000FFFF           ; flat 32-bit code
        dq 0x00CF92000000FFFF           ; flat 32-bit data
gdt_code16:
        dq 0x00009A000000FFFF           ; 16-bit code, based at the loader
gdt_data16:
        dq 0x000092000000FFFF           ; 16-bit data, based at the loader
gdt_end:
gdtr            dw gdt_end - gdt - 1
                dd 0
rm_idtr         dw 0x3FF
                dd 0
pm_idtr         dw 0
                dd 0
saved_esp       dd 0
int_target      dd 0
xms_entry       dd 0
xms_handle      dw 0
old_int1b       dd 0
old_int23       dd 0
exit_code       db 0

; ---- messages -------------------------------------------------------------------------
msg_cpu         db 'intro: needs a 386 or better', 13, 10, '$'
msg_fpu         db 'intro: needs a floating-point unit (a 387, or a 486DX or better)', 13, 10, '$'
msg_v86         db 'intro: the processor runs in virtual 8086 mode (an EMS manager such as'
                db ' EMM386 is loaded): remove DEVICE=EMM386 from CONFIG.SYS, or run it in'
                db ' DOSBox', 13, 10, '$'
msg_memory      db 'intro: needs extended memory up to 4 MB (XMS, or plain memory above 1 MB)'
                db 13, 10, '$'
msg_a20         db 'intro: cannot enable the A20 line', 13, 10, '$'
msg_image       db 'intro: INTRO.EXE is damaged (no program image)', 13, 10, '$'

; ------------------------------------------------------------------------------------
start:
        mov ax, cs
        mov ds, ax
        mov [psp_segment], es
        mov [loader_segment], ax
        mov [rm_return_segment], ax

        ; A 386 or better: FLAGS bits 12..15 are fixed at 1 on an 8086 and at 0 on a
        ; 286 in real mode.
        pushf
        pop ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        je .no_386
        or ax, 0xF000
        push ax
        popf
        pushf
        pop ax
        test ax, 0xF000
        jnz .cpu_ok
.no_386:
        mov dx, msg_cpu
        jmp fail
.cpu_ok:
        ; A floating-point unit: FNINIT clears the status word, which stays as it was
        ; without one.
        mov word [fpu_probe], 0x5A5A
        fninit
        fnstsw [fpu_probe]
        cmp byte [fpu_probe], 0
        je .fpu_ok
        mov dx, msg_fpu
        jmp fail
.fpu_ok:
        smsw ax
        test al, 1
        jz .real_mode
        mov dx, msg_v86
        jmp fail
.real_mode:
        ; The image must be there and say how far its memory reaches.
        cmp dword [image], IMAGE_MAGIC
        je .image_ok
        mov dx, msg_image
        jmp fail
.image_ok:
        mov eax, [image + 4]
        mov [image_top], eax
        call take_extended_memory
        jc fail

        ; Linear addresses of the loader's own tables.
        xor eax, eax
        mov ax, cs
        shl eax, 4
        mov ebx, eax
        add ebx, gdt
        mov [gdtr + 2], ebx
        mov [gdt_code16 + 2], ax        ; base bits 15..0
        mov [gdt_data16 + 2], ax
        shr eax, 16
        mov [gdt_code16 + 4], al        ; base bits 23..16
        mov [gdt_data16 + 4], al

        ; The masks as DOS left them, for the way out.
        in al, 0x21
        mov [pic_masks], al
        in al, 0xA1
        mov [pic_masks + 1], al

        ; Copy the image up and zero what lies beyond its bytes.
        cli
        call rm_to_pm
        push ds
        push es
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        movzx esi, word [cs:loader_segment]
        shl esi, 4
        add esi, image
        mov edi, IMAGE_BASE
        mov ecx, (image_end - image + 3) / 4
        cld
        a32 rep movsd
        mov ecx, [cs:image_top]
        sub ecx, edi
        shr ecx, 2
        xor eax, eax
        a32 rep stosd
        pop es
        pop ds
        call pm_to_rm
        sti

        ; The image's bytes in conventional memory are no longer needed: what stays is
        ; the loader, the transfer buffer and the real-mode stack.
        mov ax, cs
        xor ebx, ebx
        mov bx, image
        add bx, 15
        shr bx, 4
        add bx, ax                      ; first paragraph of the transfer buffer
        mov [transfer_seg], bx
        movzx eax, bx
        shl eax, 4
        mov [transfer_linear], eax
        add bx, (TRANSFER_BYTES + RM_STACK_BYTES) / 16
        mov ax, bx
        mov cx, cs
        sub ax, cx                      ; the stack's paragraphs above the loader
        shl ax, 4
        mov [rm_stack_top], ax          ; (the block ends right above it)
        sub bx, [psp_segment]
        mov es, [psp_segment]
        mov ah, 0x4A
        int 0x21
        ; Switch to the resident stack.
        mov ax, cs
        mov ss, ax
        mov sp, [rm_stack_top]

        ; Ctrl+Break and Ctrl+C only raise a flag; the image ends the run in order.
        mov ax, 0x351B
        int 0x21
        mov [old_int1b], bx
        mov [old_int1b + 2], es
        mov ax, 0x3523
        int 0x21
        mov [old_int23], bx
        mov [old_int23 + 2], es
        mov ax, 0x251B
        mov dx, on_break
        int 0x21
        mov ax, 0x2523
        mov dx, on_break
        int 0x21

        ; Into the image: flat 32-bit, interrupts off until it has its vectors.
        cli
        call rm_to_pm
        movzx ebx, word [loader_segment]
        shl ebx, 4
        add ebx, block                  ; EBX: the loader block, linear
        mov ax, SEL_DATA32
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, [dword IMAGE_BASE + 12]        ; the image's stack top
        jmp dword SEL_CODE32:IMAGE_BASE + 16

; Prints the $-terminated line at DS:DX and ends with the machine's exit code.
fail:
        mov ah, 0x09
        int 0x21
        call release_memory
        mov ax, 0x4C00 | EXIT_MACHINE
        int 0x21

on_break:
        mov byte [cs:break_flag], 1
        iret

; Extended memory for [IMAGE_BASE, image_top): an XMS block locked over it, or plain
; memory above 1 MB where no XMS driver owns it. Carry set, DX the message, if none.
take_extended_memory:
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .no_xms
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x03                    ; global A20 on
        call far [xms_entry]
        cmp ax, 1
        jne .a20_failed
        mov ah, 0x08                    ; the largest free block, in KB
        call far [xms_entry]
        test ax, ax
        jz .no_memory
        mov dx, ax
        mov ah, 0x09
        call far [xms_entry]
        cmp ax, 1
        jne .no_memory
        mov [xms_handle], dx
        mov ah, 0x0C                    ; lock: DX:BX the linear address
        call far [xms_entry]
        cmp ax, 1
        jne .no_memory
        shl edx, 16
        mov dx, bx
        cmp edx, IMAGE_BASE
        ja .no_memory
        ; The block's size in KB: its end must reach image_top.
        mov ah, 0x0E
        push edx
        mov dx, [xms_handle]
        call far [xms_entry]
        mov cx, ax
        pop eax
        cmp cx, 1
        jne .no_memory
        movzx edx, dx
        shl edx, 10
        add eax, edx                    ; end of the block
        cmp eax, [image_top]
        jb .no_memory
        clc
        ret
.no_xms:
        ; INT 15h AH=88h: KB of extended memory above 1 MB.
        mov ah, 0x88
        int 0x15
        jc .no_memory
        movzx eax, ax
        shl eax, 10
        add eax, 0x100000
        cmp eax, [image_top]
        jb .no_memory
        call enable_a20
        jc .a20_failed
        clc
        ret
.a20_failed:
        mov dx, msg_a20
        stc
        ret
.no_memory:
        mov dx, msg_memory
        stc
        ret

; A20 through the fast gate (port 92h), then the keyboard controller; carry if it
; stays off.
enable_a20:
        call a20_on
        jnc .done
        in al, 0x92
        or al, 0x02
        and al, 0xFE
        out 0x92, al
        call a20_on
        jnc .done
        call kbc_wait
        mov al, 0xD1
        out 0x64, al
        call kbc_wait
        mov al, 0xDF
        out 0x60, al
        call kbc_wait
        call a20_on
.done:
        ret

kbc_wait:
        mov cx, 0xFFFF
.loop:
        in al, 0x64
        test al, 2
        loopnz .loop
        ret

; Carry clear when 0000:0500 and FFFF:0510 are different bytes.
a20_on:
        push ds
        push es
        xor ax, ax
        mov ds, ax
        dec ax
        mov es, ax
        mov al, [0x500]
        mov ah, al
        not ah
        mov [es:0x510], ah
        cmp [0x500], ah
        mov [0x500], al
        pop es
        pop ds
        clc
        jne .on
        stc
.on:
        ret

; Gives the XMS block back (unlocked and freed).
release_memory:
        cmp word [xms_handle], 0
        je .done
        mov dx, [xms_handle]
        mov ah, 0x0D
        call far [xms_entry]
        mov dx, [xms_handle]
        mov ah, 0x0A
        call far [xms_entry]
        mov word [xms_handle], 0
.done:
        ret

; ---- mode switches (interrupts off) ----------------------------------------------------
; Every data segment register and SS from AX.
%macro load_segments 0
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
%endmacro

; From real mode with DS = CS = the loader: returns in 16-bit protected mode, every
; segment register on the 16-bit data selector, the stack where it was.
rm_to_pm:
        o32 lgdt [gdtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp SEL_CODE16:.pm
.pm:
        mov ax, SEL_DATA16
        load_segments
        o32 lidt [pm_idtr]
        ret

; From 16-bit protected mode, the stack on the 16-bit data selector: returns in real
; mode with every segment register the loader's.
pm_to_rm:
        mov ax, SEL_DATA16
        load_segments
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        db 0xEA                         ; jmp far loader:.rm
        dw in_real_mode
rm_return_segment:
        dw 0
in_real_mode:
        mov ax, cs
        load_segments
        o32 lidt [rm_idtr]
        ret

; ---- the image's calls ------------------------------------------------------------------
; A far call from flat 32-bit code, interrupts off: runs the real-mode handler of
; interrupt reg_vector as INT would, with the registers of the block, and returns
; its registers and flags there. The handler runs with the flags reg_flags holds
; once it returns (IF included).
real_call:
        push ebp
        push ebx
        mov bx, SEL_DATA16
        mov ds, bx
        mov [saved_esp], esp
        o32 sidt [pm_idtr]
        mov ss, bx
        mov esp, 0
        mov sp, [rm_stack_top]
        call pm_to_rm
        ; The handler's address from the vector table.
        push ds
        xor ax, ax
        mov ds, ax
        movzx bx, byte [cs:reg_vector]
        shl bx, 2
        mov eax, [bx]
        pop ds
        mov [int_target], eax
        mov eax, [reg_eax]
        mov ebx, [reg_ebx]
        mov ecx, [reg_ecx]
        mov edx, [reg_edx]
        mov esi, [reg_esi]
        mov edi, [reg_edi]
        mov ebp, [reg_ebp]
        push word [reg_flags]
        mov es, [reg_es]
        mov ds, [cs:reg_ds]
        call far [cs:int_target]        ; returns by IRET, popping reg_flags
        cli
        pushf
        pop word [cs:reg_flags]
        mov [cs:reg_eax], eax
        mov [cs:reg_ebx], ebx
        mov [cs:reg_ecx], ecx
        mov [cs:reg_edx], edx
        mov [cs:reg_esi], esi
        mov [cs:reg_edi], edi
        mov [cs:reg_ebp], ebp
        mov [cs:reg_ds], ds
        mov [cs:reg_es], es
        mov ax, cs
        mov ds, ax
        mov ss, ax
        call rm_to_pm
        ; Back on the image's stack and selectors.
        mov ax, SEL_DATA32
        mov ss, ax
        mov esp, [saved_esp]
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        pop ebx
        pop ebp
        o32 retf

; A far call from flat 32-bit code: ends the program with exit code reg_eax's low byte.
; The image has put back what it changed; the loader gives back its memory and vectors.
exit_call:
        cli
        mov bx, SEL_DATA16
        mov ds, bx
        mov ss, bx
        mov esp, 0
        mov sp, [rm_stack_top]
        mov al, [reg_eax]
        mov [exit_code], al
        call pm_to_rm
        sti
        call release_memory
        push ds
        lds dx, [old_int1b]
        mov ax, 0x251B
        int 0x21
        pop ds
        push ds
        lds dx, [old_int23]
        mov ax, 0x2523
        int 0x21
        pop ds
        mov al, [exit_code]
        mov ah, 0x4C
        int 0x21

fpu_probe       dw 0
rm_stack_top    dw 0
boot_stack      times 512 db 0
boot_stack_top:

; The image, on a paragraph boundary: its first 16 bytes are its header (magic, end
; of its memory, stack top, entry).
align 16
image:
        incbin IMAGE_FILE
image_end:
; (The image is far larger than the transfer buffer and the stack that take its place.)
load_end:

file_bytes equ 32 + (load_end - load_start)
