; INTRO.EXE's real-mode part: an MZ program that checks the machine, moves the 32-bit
; image (appended to it) to extended memory, enters flat protected mode and runs it.
; It stays resident below the image as the image's way back to real mode: the image
; far-calls `real_call` to run a real-mode interrupt (BIOS, DOS, or a hardware
; handler it reflects) and `exit_call` to end the program.
;
; Where an EMS manager such as EMM386 has the machine in virtual 8086 mode, every
; switch goes through its VCPI interface instead: the image gets its pages from the
; server (or XMS) and runs with paging, the first megabyte mapped as the server maps
; it and the image at its link address.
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
SEL_VCPI        equ 0x28                ; the VCPI server's three descriptors
SEL_TSS         equ 0x40

PAGE_FLAGS      equ 0x007               ; present, writable, user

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
pic_bases       db 0x08, 0x70           ; the vectors of IRQ 0 and IRQ 8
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
gdt_vcpi:
        times 3 dq 0                    ; the VCPI server's, filled in by it
gdt_tss:
        dq 0x0000890000000067           ; the task state segment VCPI switches load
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

; ---- VCPI --------------------------------------------------------------------------------
vcpi_mode       db 0                    ; switches go through the server
vcpi_entry      dd 0                    ; its protected-mode entry, for a 32-bit far call
                dw SEL_VCPI
loader_linear   dd 0
page_segment    dw 0                    ; the page directory; the page tables follow it
page_count      dw 0                    ; the image's pages
vcpi_pages      dw 0                    ; how many of them the server gave
vcpi_sp         dw 0
; The system registers for the switch into protected mode (the server loads them).
align 4
switch_regs:
switch_cr3      dd 0
switch_gdtr     dd 0                    ; linear addresses of gdtr and pm_idtr
switch_idtr     dd 0
                dw 0                    ; LDTR
                dw SEL_TSS              ; TR
                dd vcpi_pm_entry        ; CS:EIP of the entry
                dw SEL_CODE16
switch_linear   dd 0
tss             times 104 db 0
ems_name        db 'EMMXXXX0'
ems_name_noems  db 'EMMQXXX0'

; ---- messages -------------------------------------------------------------------------
msg_cpu         db 'intro: needs a 386 or better', 13, 10, '$'
msg_fpu         db 'intro: needs a floating-point unit (a 387, or a 486DX or better)', 13, 10, '$'
msg_v86         db 'intro: the processor runs in virtual 8086 mode with no VCPI server (an'
                db ' EMS manager such as EMM386 with NOVCPI, or Windows): remove'
                db ' DEVICE=EMM386 from CONFIG.SYS, or run it in DOSBox', 13, 10, '$'
msg_memory      db 'intro: needs extended memory up to 4 MB (XMS, or plain memory above 1 MB)'
                db 13, 10, '$'
msg_a20         db 'intro: cannot enable the A20 line', 13, 10, '$'
msg_image       db 'intro: INTRO.EXE is damaged (no program image)', 13, 10, '$'
msg_low         db 'intro: not enough conventional memory', 13, 10, '$'
msg_vcpi        db 'intro: the VCPI server refused its protected-mode interface', 13, 10, '$'
msg_vcpi_map    db 'intro: the VCPI server keeps memory of its own at 2 MB, where the program'
                db ' goes', 13, 10, '$'
msg_vcpi_memory db 'intro: needs extended memory up to 4 MB (from the VCPI server, or XMS)'
                db 13, 10, '$'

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
        ; In virtual 8086 mode the way to protected mode is a VCPI server's.
        smsw ax
        test al, 1
        jz .mode_known
        call find_vcpi
        jnc .vcpi
        mov dx, msg_v86
        jmp fail
.vcpi:
        mov byte [vcpi_mode], 1
.mode_known:
        ; The image must be there and say how far its memory reaches.
        cmp dword [image], IMAGE_MAGIC
        je .image_ok
        mov dx, msg_image
        jmp fail
.image_ok:
        mov eax, [image + 4]
        mov [image_top], eax
        cmp byte [vcpi_mode], 0
        jne .vcpi_memory
        call take_extended_memory
        jc fail
        jmp .memory_taken
.vcpi_memory:
        call take_vcpi_memory
        jc fail
.memory_taken:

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
        call find_xms
        jc .no_xms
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

; An XMS driver: carry clear and xms_entry set where there is one (ES kept).
find_xms:
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .none
        push es
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        pop es
        clc
        ret
.none:
        stc
        ret

; A VCPI server: an EMS driver (its INT 67h handler's segment holds the device name
; at 0Ah, EMMQXXX0 where EMM386 gives no EMS) that answers DE00h. Carry clear where
; there is one.
find_vcpi:
        push es
        xor ax, ax
        mov es, ax
        mov es, [es:0x67 * 4 + 2]
        mov ax, es
        test ax, ax
        jz .none
        mov si, ems_name
        mov di, 0x0A
        mov cx, 8
        cld
        repe cmpsb
        je .named
        mov si, ems_name_noems
        mov di, 0x0A
        mov cx, 8
        repe cmpsb
        jne .none
.named:
        mov ax, 0xDE00
        int 0x67
        test ah, ah
        jnz .none
        pop es
        clc
        ret
.none:
        pop es
        stc
        ret

; Under VCPI: the page directory and tables in conventional memory, the server's
; interface (its entry, its descriptors, its page table for the first megabyte), the
; image's pages at [IMAGE_BASE, image_top) from the server or else from XMS, and the
; PIC's vectors. Carry set, DX the message, if any of it fails.
take_vcpi_memory:
        xor eax, eax
        mov ax, cs
        shl eax, 4
        mov [loader_linear], eax
        ; Down to the load module, so that DOS has memory to give for the tables.
        mov bx, cs
        sub bx, [psp_segment]
        add bx, (load_end - load_start + 15) / 16
        mov es, [psp_segment]
        mov ah, 0x4A
        int 0x21
        ; The page directory and one table per 4 MB up to image_top, 4 KB aligned.
        mov eax, [image_top]
        add eax, 0x3FFFFF
        shr eax, 22
        cmp eax, 15                     ; (the tables' entries within one segment)
        ja .no_memory
        inc ax
        mov cx, ax                      ; pages for the directory and tables
        shl ax, 8
        add ax, 0xFF
        mov bx, ax
        mov ah, 0x48
        int 0x21
        jc .no_low_memory
        add ax, 0xFF
        xor al, al
        mov [page_segment], ax
        mov es, ax
        xor di, di
        shl cx, 10
        xor eax, eax
        cld
        rep stosd
        ; The server's interface: its page table for the first megabyte becomes our
        ; first, its descriptors go into our GDT.
        mov ax, [page_segment]
        add ax, 0x100
        mov es, ax
        xor di, di
        mov si, gdt_vcpi
        mov ax, 0xDE01
        int 0x67
        test ah, ah
        jnz .refused
        mov [vcpi_entry], ebx
        cmp di, (IMAGE_BASE >> 12) * 4  ; its entries must end below the image's
        ja .mapped_there
        ; The directory's physical address for CR3 and its entries for the tables.
        mov cx, [page_segment]
        shr cx, 8                       ; its page number in the first megabyte
        call vcpi_physical
        jc .refused
        mov [switch_cr3], edx
        mov es, [page_segment]
        xor di, di
.table:
        inc cx
        call vcpi_physical
        jc .refused
        or dl, PAGE_FLAGS
        mov [es:di], edx
        add di, 4
        mov eax, [image_top]
        dec eax
        shr eax, 22
        shl ax, 2
        cmp di, ax
        jbe .table
        ; The PIC's vectors (the server may have moved them; they stay where it has them).
        mov ax, 0xDE0A
        int 0x67
        test ah, ah
        jnz .refused
        mov [pic_bases], bl
        mov [pic_bases + 1], cl
        call map_image_pages
        jc .fail
        ; The switch's system registers and the task state segment, by linear address.
        mov eax, [loader_linear]
        lea edx, [eax + gdtr]
        mov [switch_gdtr], edx
        lea edx, [eax + pm_idtr]
        mov [switch_idtr], edx
        lea edx, [eax + switch_regs]
        mov [switch_linear], edx
        lea edx, [eax + tss]
        mov [gdt_tss + 2], dx
        shr edx, 16
        mov [gdt_tss + 4], dl
        mov [gdt_tss + 7], dh
        clc
        ret
.no_memory:
        mov dx, msg_vcpi_memory
        jmp .fail
.no_low_memory:
        mov dx, msg_low
        jmp .fail
.mapped_there:
        mov dx, msg_vcpi_map
        jmp .fail
.refused:
        mov dx, msg_vcpi
.fail:
        stc
        ret

; EDX: the physical address of page CX of the first megabyte (VCPI DE06h); carry if
; the server does not say.
vcpi_physical:
        push es
        push di
        push cx
        mov ax, 0xDE06
        int 0x67
        pop cx
        pop di
        pop es
        and dx, 0xF000
        cmp ah, 1
        cmc
        ret

; The image's page table entries: pages from the server if it has enough free, else
; one XMS block mapped page by page. Carry set, DX the message, if neither can.
map_image_pages:
        mov eax, [image_top]
        sub eax, IMAGE_BASE - 0xFFF
        shr eax, 12
        mov [page_count], ax
        mov ax, [page_segment]
        add ax, 0x100
        mov es, ax
        mov di, (IMAGE_BASE >> 12) * 4
        mov ax, 0xDE03
        int 0x67
        test ah, ah
        jnz .xms
        movzx eax, word [page_count]
        cmp edx, eax
        jb .xms
.vcpi_page:
        mov ax, 0xDE04
        int 0x67
        test ah, ah
        jnz .no_memory
        and dx, 0xF000
        or dl, PAGE_FLAGS
        mov [es:di], edx
        add di, 4
        inc word [vcpi_pages]
        mov ax, [vcpi_pages]
        cmp ax, [page_count]
        jb .vcpi_page
        clc
        ret
.xms:
        call find_xms
        jc .no_memory
        mov dx, [page_count]
        inc dx                          ; (a page more, to start on a page boundary)
        shl dx, 2
        mov ah, 0x09
        call far [xms_entry]
        cmp ax, 1
        jne .no_memory
        mov [xms_handle], dx
        mov ah, 0x0C
        call far [xms_entry]
        cmp ax, 1
        jne .no_memory
        shl edx, 16
        mov dx, bx
        add edx, 0xFFF
        and dx, 0xF000
        or dl, PAGE_FLAGS
        mov cx, [page_count]
.xms_page:
        mov [es:di], edx
        add di, 4
        add edx, 0x1000
        loop .xms_page
        clc
        ret
.no_memory:
        mov dx, msg_vcpi_memory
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

; Gives the VCPI server's pages and the XMS block back (unlocked and freed).
release_memory:
        mov cx, [vcpi_pages]
        jcxz .xms
        mov ax, [page_segment]
        add ax, 0x100
        mov es, ax
        mov di, (IMAGE_BASE >> 12) * 4
.page:
        mov edx, [es:di]
        and dx, 0xF000
        push cx
        push di
        mov ax, 0xDE05
        int 0x67
        pop di
        pop cx
        add di, 4
        loop .page
        mov word [vcpi_pages], 0
.xms:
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

; From real mode with DS = CS = SS = the loader: returns in 16-bit protected mode,
; every segment register on the 16-bit data selector, the stack where it was.
rm_to_pm:
        cmp byte [vcpi_mode], 0
        jne .vcpi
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
.vcpi:
        ; The server loads CR3, GDTR, IDTR, LDTR and TR from switch_regs and jumps to
        ; vcpi_pm_entry. The task state segment is made available again, since the
        ; previous switch left it busy.
        mov [vcpi_sp], sp
        mov byte [gdt_tss + 5], 0x89
        mov esi, [switch_linear]
        mov ax, 0xDE0C
        int 0x67
        ; (The server returns only where it refuses: nothing can go on.)
        mov ax, cs
        mov ds, ax
        mov dx, msg_vcpi
        jmp fail
vcpi_pm_entry:
        mov ax, SEL_DATA16
        load_segments
        mov sp, [vcpi_sp]
        clts                            ; (the x87 is ours to use without a fault)
        ret

; From 16-bit protected mode, the stack on the 16-bit data selector: returns in real
; mode (virtual 8086 mode under VCPI) with every segment register the loader's.
pm_to_rm:
        mov ax, SEL_DATA16
        load_segments
        cmp byte [vcpi_mode], 0
        jne pm_to_v86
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
pm_to_v86:
        ; The server's far call takes its frame on a flat stack in the first megabyte:
        ; the return address, then EIP, CS, EFLAGS, ESP, SS, ES, DS, FS and GS of the
        ; virtual 8086 side, here the loader's segment throughout and the stack where
        ; it is now (this routine's return address on top).
        mov bx, sp
        sub bx, 40
        movzx eax, word [loader_segment]
        mov dword [bx], .v86
        mov [bx + 4], eax
        mov dword [bx + 8], 0x00000002  ; interrupts off
        movzx ecx, sp
        mov [bx + 12], ecx
        mov [bx + 16], eax
        mov [bx + 20], eax
        mov [bx + 24], eax
        mov [bx + 28], eax
        mov [bx + 32], eax
        movzx esp, bx
        add esp, [loader_linear]
        mov ax, SEL_DATA32
        mov ss, ax
        mov ds, ax
        mov ax, 0xDE0C
        call far dword [cs:vcpi_entry]
.v86:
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
