; VCPISRV.COM: a stand-in VCPI server for DOSBox, to hold INTRO.EXE's VCPI client to
; the protocol where no EMS manager runs the machine in virtual 8086 mode. It is not an
; EMM: it stays resident over the EMS driver, answers INT 67h AX=DE00h..DE0Ch in real
; mode (everything else goes on to the driver), hands out the 4 KB pages of an XMS
; block of its own, gives its own page table of the first megabyte and the HMA, and
; makes both switches itself: DE0Ch into the client's protected mode with the client's
; CR3, GDTR, IDTR, LDTR and TR (paging on), and the far call of its protected-mode
; entry back to real mode with the frame VCPI prescribes. It notes what a server may
; require of a client and counts the calls.
;
;   VCPISRV [N] [P] [Q]  installs it. N: it has no pages to give (the client must
;                     use XMS). P: it moves the PIC's vectors to 50h and 58h first, as
;                     a server may (the vectors there pass the interrupts on to DOS's).
;                     Q: its device name is EMMQXXX0, as EMM386's without EMS.
;   VCPISRV S         prints the processor's mode (real or virtual 8086) and the free
;                     XMS, then (when resident) its counts, the pages it still has
;                     out and what it found wrong
;
; nasm -f bin -o VCPISRV.COM vcpi_server.asm (in this folder, for print.inc)
bits 16
org 0x100

POOL_PAGES      equ 1024                ; 4 MB
MAPPED_PAGES    equ 272                 ; the first megabyte and the HMA
PAGE_FLAGS      equ 0x007
MOVED_MASTER    equ 0x50
MOVED_SLAVE     equ 0x58

; What it notes (bits of `errors`).
ERR_IF_IN       equ 0x0001
ERR_ORDER       equ 0x0002
ERR_GDT         equ 0x0004
ERR_PAGES       equ 0x0008
ERR_IF_OUT      equ 0x0010
ERR_FREE        equ 0x0020
ERR_ENTRY       equ 0x0040
ERR_UNKNOWN     equ 0x0080
ERR_IF_PIC      equ 0x0100
ERR_COUNT       equ 9

section .text
        jmp install

; ------------------------------------------------------------------------------------
; The resident part: its own segment, with offset 0Ah holding the name EMS clients
; look for at INT 67h's handler.
section resident follows=.text align=16 vstart=0
res_base:
        times 0x0A db 0
device_name     db 'EMMXXXX0'
mark    db 'VCPISRV1'
old_int67       dd 0
pool_base       dd 0                    ; physical address of the pool's first page
pool_pages      dw 0
held            dw 0                    ; pages out now
given           dd 0                    ; pages handed out in all
page_bits       times POOL_PAGES / 8 db 0
counts          times 13 dd 0           ; INT 67h DE00h..DE0Ch
backs           dd 0                    ; far calls back to real mode
errors          dw 0
pic_bases       db 0x08, 0x70
told_bases      db 0, 0                 ; what DE0Bh said, if anything
interfaced      db 0                    ; DE01h answered
desc_linear     dd 0                    ; where DE01h wrote the descriptors
descriptors:
        dq 0x00009A000000FFFF           ; code, 16-bit, based here (base set at install)
        dq 0x000092000000FFFF           ; data, 16-bit, based here
        dq 0x000092000000FFFF
page_table      times MAPPED_PAGES dd 0
debug_regs      times 8 dd 0
caller_ds       dw 0
function        dw 0
; The switch into protected mode.
sw_cr3          dd 0
sw_gdtr         dw 0
                dd 0
sw_idtr         dw 0
                dd 0
sw_ldtr         dw 0
sw_tr           dw 0
sw_entry        dd 0
                dw 0
to_pm           dw in_pm, 0             ; 16:16 through our code descriptor
; The way back.
to_rm           dw in_rm, 0             ; 16:16, our segment
real_idtr       dw 0x3FF
                dd 0
back_ip         dw 0
back_cs         dw 0
back_sp         dw 0
back_ss         dw 0
back_es         dw 0
back_ds         dw 0
back_fs         dw 0
back_gs         dw 0

; Vectors 50h..5Fh when the PIC is moved: IRQ n goes on to DOS's vector for it.
forwarders:
%assign n 0
%rep 8
        int 0x08 + n
        iret
%assign n n + 1
%endrep
%assign n 0
%rep 8
        int 0x70 + n
        iret
%assign n n + 1
%endrep

int67:
        cmp ah, 0xDE
        je .vcpi
        jmp far [cs:old_int67]
.vcpi:
        cmp al, 0x0C
        ja .unknown
        push bx
        movzx bx, al
        shl bx, 2
        inc dword [cs:counts + bx]
        pop bx
        mov [cs:caller_ds], ds
        cmp al, 0x0C
        je switch_in
        push bx
        movzx bx, al
        add bx, bx
        mov bx, [cs:functions + bx]
        mov [cs:function], bx
        pop bx
        push cs
        pop ds
        jmp [function]                  ; which ends by `done`
.unknown:
        or word [cs:errors], ERR_UNKNOWN
        mov ah, 0x8F
        iret

done_ok:
        xor ah, ah
done:
        mov ds, [caller_ds]
        iret

functions:
        dw f_version, f_interface, f_max_address, f_free_pages, f_allocate, f_free
        dw f_physical, f_cr0, f_read_debug, f_write_debug, f_get_pic, f_set_pic

f_version:
        mov bx, 0x0100
        jmp done_ok

; ES:DI: the client's first page table; caller's DS:SI: three descriptors of its GDT.
f_interface:
        push cx
        push si
        push ds
        mov si, page_table
        mov cx, MAPPED_PAGES
        cld
        rep movsd
        pop ds
        pop si
        push di
        push es
        xor eax, eax
        mov ax, [caller_ds]
        mov es, ax
        shl eax, 4
        movzx ecx, si
        add eax, ecx
        mov [desc_linear], eax
        mov di, si
        push si
        mov si, descriptors
        mov cx, 6
        rep movsd
        pop si
        pop es
        pop di
        pop cx
        mov byte [interfaced], 1
        mov ebx, pm_entry
        jmp done_ok

f_max_address:
        mov edx, [pool_base]
        movzx eax, word [pool_pages]
        shl eax, 12
        add edx, eax
        sub edx, 0x1000
        cmp word [pool_pages], 0
        jne done_ok
        mov edx, 0x10F000
        jmp done_ok

f_free_pages:
        movzx edx, word [pool_pages]
        sub dx, [held]
        jmp done_ok

; From the pool's top down, so that the client cannot take the pages as contiguous.
f_allocate:
        push bx
        push cx
        mov bx, [pool_pages]
.next:
        test bx, bx
        jz .none
        dec bx
        mov cl, bl
        and cl, 7
        mov ch, 1
        shl ch, cl
        push bx
        shr bx, 3
        test [page_bits + bx], ch
        jnz .taken
        or [page_bits + bx], ch
        pop bx
        inc word [held]
        inc dword [given]
        movzx edx, bx
        shl edx, 12
        add edx, [pool_base]
        pop cx
        pop bx
        jmp done_ok
.taken:
        pop bx
        jmp .next
.none:
        pop cx
        pop bx
        mov ah, 0x88
        jmp done

f_free:
        push bx
        push cx
        push edx
        sub edx, [pool_base]
        test dx, 0xFFF
        jnz .wrong
        shr edx, 12
        movzx ebx, word [pool_pages]
        cmp edx, ebx
        jae .wrong
        mov bx, dx
        mov cl, bl
        and cl, 7
        mov ch, 1
        shl ch, cl
        shr bx, 3
        test [page_bits + bx], ch
        jz .wrong
        not ch
        and [page_bits + bx], ch
        dec word [held]
        pop edx
        pop cx
        pop bx
        jmp done_ok
.wrong:
        or word [errors], ERR_FREE
        pop edx
        pop cx
        pop bx
        mov ah, 0x8A
        jmp done

f_physical:
        cmp cx, MAPPED_PAGES
        jae .outside
        push bx
        mov bx, cx
        shl bx, 2
        mov edx, [page_table + bx]
        and dx, 0xF000
        pop bx
        jmp done_ok
.outside:
        mov ah, 0x8B
        jmp done

f_cr0:
        mov ebx, cr0
        jmp done_ok

f_read_debug:
        push si
        push cx
        mov si, debug_regs
        mov cx, 8
        cld
        rep movsd
        sub di, 32
        pop cx
        pop si
        jmp done_ok

f_write_debug:
        push si
        push di
        push cx
        push ds
        push es
        mov si, di
        push es
        pop ds
        push cs
        pop es
        mov di, debug_regs
        mov cx, 8
        cld
        rep movsd
        pop es
        pop ds
        pop cx
        pop di
        pop si
        jmp done_ok

f_get_pic:
        movzx bx, byte [pic_bases]
        movzx cx, byte [pic_bases + 1]
        jmp done_ok

f_set_pic:
        push bp
        mov bp, sp
        test word [bp + 2 + 4], 0x200   ; the caller's flags, above its CS:IP
        pop bp
        jz .quiet
        or word [errors], ERR_IF_PIC
.quiet:
        mov [told_bases], bl
        mov [told_bases + 1], cl
        jmp done_ok

; ---- DE0Ch from real mode: into the client's protected mode, not to return -----------
switch_in:
        push cs
        pop ds
        mov bp, sp
        test word [bp + 4], 0x200
        jz .quiet
        or word [errors], ERR_IF_IN
.quiet:
        cmp byte [interfaced], 0
        jne .ordered
        or word [errors], ERR_ORDER
        jmp .refuse
.ordered:
        ; The system registers at linear ESI.
        mov ebx, esi
        call linear_es_bx
        mov eax, [es:bx]
        mov [sw_cr3], eax
        mov ax, [es:bx + 0x0C]
        mov [sw_ldtr], ax
        mov ax, [es:bx + 0x0E]
        mov [sw_tr], ax
        mov eax, [es:bx + 0x10]
        mov [sw_entry], eax
        mov ax, [es:bx + 0x14]
        mov [sw_entry + 4], ax
        push bx
        push es
        mov ebx, [es:bx + 4]
        mov di, sw_gdtr
        call copy_pseudo_descriptor
        pop es
        pop bx
        mov ebx, [es:bx + 8]
        mov di, sw_idtr
        call copy_pseudo_descriptor
        ; Our descriptors must be in the GDT loaded, where DE01h wrote them.
        mov eax, [desc_linear]
        sub eax, [sw_gdtr + 2]
        jb .no_descriptors
        test eax, eax
        jz .no_descriptors
        test al, 7
        jnz .no_descriptors
        lea edx, [eax + 23]
        movzx ecx, word [sw_gdtr]
        cmp edx, ecx
        ja .no_descriptors
        mov [to_pm + 2], ax
        mov ebx, [desc_linear]
        call linear_es_bx
        mov di, bx
        mov si, descriptors
        mov cx, 4
        cld
        repe cmpsw                      ; (the first: the code descriptor)
        jne .no_descriptors
        call check_client_pages
        cli
        o32 lgdt [sw_gdtr]
        o32 lidt [sw_idtr]
        mov eax, [sw_cr3]
        mov cr3, eax
        mov eax, cr0
        or eax, 0x80000001
        mov cr0, eax
        jmp far [to_pm]
.no_descriptors:
        or word [errors], ERR_GDT
.refuse:
        mov ah, 0x8F
        jmp done

in_pm:
        lldt [cs:sw_ldtr]
        ltr [cs:sw_tr]
        jmp far dword [cs:sw_entry]

; ES:BX for the linear address EBX of the first megabyte.
linear_es_bx:
        push eax
        mov eax, ebx
        shr eax, 4
        mov es, ax
        and bx, 15
        pop eax
        ret

; Six bytes at linear EBX to DS:DI.
copy_pseudo_descriptor:
        call linear_es_bx
        mov ax, [es:bx]
        mov [di], ax
        mov eax, [es:bx + 2]
        mov [di + 2], eax
        ret

; The client's page directory and its first table must map what ours gives (seen
; where they are in conventional memory, as ours are).
check_client_pages:
        mov ebx, [sw_cr3]
        and bx, 0xF000
        cmp ebx, 0xFF000
        ja .unseen
        call linear_es_bx
        mov ebx, [es:bx]
        test bl, 1
        jz .wrong
        and bx, 0xF000
        cmp ebx, 0xFF000
        ja .unseen
        call linear_es_bx
        mov di, bx
        mov si, page_table
        mov cx, MAPPED_PAGES
        cld
.entry:
        mov eax, [es:di]
        xor eax, [si]
        test eax, 0xFFFFF001            ; the frame and the present bit
        jnz .wrong
        add di, 4
        add si, 4
        loop .entry
.unseen:
        ret
.wrong:
        or word [errors], ERR_PAGES
        ret

; ---- the protected-mode entry: DE0Ch back to real mode ----------------------------------
; Called far from 32-bit code (an 8-byte return address), SS:ESP in the first megabyte,
; above it EIP, CS, EFLAGS, ESP, SS, ES, DS, FS and GS of the real-mode side.
pm_entry:
        cmp ax, 0xDE0C
        jne .other
        mov ax, cs
        add ax, 8
        mov ds, ax
        inc dword [backs]
        pushfd
        pop eax
        test ah, 2
        jz .quiet
        or word [errors], ERR_IF_OUT
.quiet:
        cli
        ; The frame's low words but EFLAGS', in order to back_ip..back_gs.
        mov ebx, 8
        mov di, back_ip
.frame:
        cmp bl, 16
        je .next
        mov ax, [ss:esp + ebx]
        mov [di], ax
        add di, 2
.next:
        add bl, 4
        cmp bl, 44
        jb .frame
        ; Real-mode limits and sizes in every segment register's cache first.
        mov ax, ds
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov eax, cr0
        and eax, 0x7FFFFFFE
        mov cr0, eax
        jmp far [to_rm]
.other:
        push ds
        push ax
        mov ax, cs
        add ax, 8
        mov ds, ax
        or word [errors], ERR_ENTRY
        pop ax
        pop ds
        mov ah, 0x8F
        o32 retf

in_rm:
        mov ax, cs
        mov ds, ax
        o32 lidt [real_idtr]
        mov ss, [back_ss]
        mov sp, [back_sp]
        mov es, [back_es]
        mov fs, [back_fs]
        mov gs, [back_gs]
        mov ds, [cs:back_ds]
        jmp far [cs:back_ip]
res_end:

; ------------------------------------------------------------------------------------
section install follows=resident

install:
        ; The resident one, if any: INT 67h's handler segment with our mark.
        xor ax, ax
        mov es, ax
        mov es, [es:0x67 * 4 + 2]
        mov di, mark
        mov si, mark_text
        mov cx, 8
        cld
        repe cmpsb
        jne .not_resident
        mov [resident], es
.not_resident:
        ; The options.
        mov si, 0x81
        movzx cx, byte [0x80]
.option:
        jcxz .options_done
        lodsb
        dec cx
        or al, 0x20
        cmp al, 's'
        jne .not_s
        mov byte [opt_report], 1
.not_s:
        cmp al, 'n'
        jne .not_n
        mov byte [opt_no_pages], 1
.not_n:
        cmp al, 'q'
        jne .not_q
        mov byte [opt_no_ems_name], 1
.not_q:
        cmp al, 'p'
        jne .option
        mov byte [opt_move_pic], 1
        jmp .option
.options_done:
        cmp byte [opt_report], 0
        jne report
        cmp word [resident], 0
        je .fresh
        mov dx, msg_resident
        jmp fail
.fresh:
        mov ax, section.resident.start  ; (from the PSP, on a paragraph)
        shr ax, 4
        mov bx, cs
        add ax, bx
        mov [res_segment], ax
        mov es, ax                      ; ES: the resident part from here on
        ; XMS for the pool, and the A20 line on for good (as a server keeps it).
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne .no_xms
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov es, [res_segment]
        mov ah, 0x03
        call far [xms_entry]
        cmp ax, 1
        jne .no_xms
        cmp byte [opt_no_pages], 0
        jne .pool_done
        mov dx, POOL_PAGES * 4 + 4
        mov ah, 0x09
        call far [xms_entry]
        cmp ax, 1
        jne .no_xms
        mov ah, 0x0C
        call far [xms_entry]
        cmp ax, 1
        jne .no_xms
        shl edx, 16
        mov dx, bx
        add edx, 0xFFF
        and dx, 0xF000
        mov [es:pool_base], edx
        mov word [es:pool_pages], POOL_PAGES
.pool_done:
        ; Our page table: the first megabyte and the HMA, where they are.
        mov di, page_table
        mov eax, PAGE_FLAGS
        mov cx, MAPPED_PAGES
.map:
        stosd
        add eax, 0x1000
        loop .map
        ; The descriptors' base: the resident segment.
        movzx eax, word [res_segment]
        shl eax, 4
        mov [es:descriptors + 2], ax
        mov [es:descriptors + 8 + 2], ax
        mov [es:descriptors + 16 + 2], ax
        shr eax, 16
        mov [es:descriptors + 4], al
        mov [es:descriptors + 8 + 4], al
        mov [es:descriptors + 16 + 4], al
        mov ax, [res_segment]
        mov [es:to_rm + 2], ax
        cmp byte [opt_move_pic], 0
        je .pic_done
        call move_pic
.pic_done:
        cmp byte [opt_no_ems_name], 0
        je .named
        mov byte [es:device_name + 3], 'Q'
.named:
        ; INT 67h.
        mov ax, 0x3567
        int 0x21
        mov ax, es
        mov es, [res_segment]
        mov [es:old_int67], bx
        mov [es:old_int67 + 2], ax
        push ds
        mov ds, [res_segment]
        mov dx, int67
        mov ax, 0x2567
        int 0x21
        pop ds
        mov dx, msg_installed
        mov ah, 0x09
        int 0x21
        mov dx, section.resident.start
        add dx, res_end - res_base + 15
        shr dx, 4
        mov ax, 0x3100
        int 0x21
.no_xms:
        mov dx, msg_no_xms
        jmp fail

; The PIC's vectors to 50h and 58h, the masks kept; vectors 50h..5Fh pass IRQs on.
move_pic:
        cli
        in al, 0x21
        mov bl, al
        in al, 0xA1
        mov bh, al
        mov al, 0x11
        out 0x20, al
        mov al, MOVED_MASTER
        out 0x21, al
        mov al, 0x04
        out 0x21, al
        mov al, 0x01
        out 0x21, al
        mov al, 0x11
        out 0xA0, al
        mov al, MOVED_SLAVE
        out 0xA1, al
        mov al, 0x02
        out 0xA1, al
        mov al, 0x01
        out 0xA1, al
        mov al, bl
        out 0x21, al
        mov al, bh
        out 0xA1, al
        mov byte [es:pic_bases], MOVED_MASTER
        mov byte [es:pic_bases + 1], MOVED_SLAVE
        push es
        xor ax, ax
        mov es, ax
        mov di, MOVED_MASTER * 4
        mov ax, forwarders
        mov cx, 16
.vector:
        stosw
        push ax
        mov ax, [res_segment]
        stosw
        pop ax
        add ax, 3                       ; (INT n, IRET)
        loop .vector
        pop es
        sti
        ret

fail:
        mov ah, 0x09
        int 0x21
        mov ax, 0x4C01
        int 0x21

; ---- the report ---------------------------------------------------------------------------
report:
        mov si, txt_cpu
        call print
        mov si, txt_real
        smsw ax
        test al, 1
        jz .real
        mov si, txt_v86
.real:
        call print
        call newline
        mov si, txt_xms
        call print
        push es
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        mov eax, 0
        jne .no_xms
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        mov ah, 0x08
        call far [xms_entry]
        movzx eax, dx
.no_xms:
        pop es
        call print_decimal
        call newline

        cmp word [resident], 0
        je .done
        mov es, [resident]
        mov si, txt_calls
        call print
        xor bx, bx
.count:
        mov si, txt_de
        call print
        mov al, bl
        call print_byte
        mov al, '='
        call putc
        push bx
        shl bx, 2
        mov eax, [es:counts + bx]
        pop bx
        call print_decimal
        inc bx
        cmp bx, 13
        jb .count
        mov si, txt_back
        call print
        mov eax, [es:backs]
        call print_decimal
        call newline

        mov si, txt_pages
        call print
        movzx eax, word [es:held]
        call print_decimal
        mov si, txt_given
        call print
        mov eax, [es:given]
        call print_decimal
        mov si, txt_pool
        call print
        movzx eax, word [es:pool_pages]
        call print_decimal
        call newline

        mov si, txt_pic
        call print
        mov bx, pic_bases
        call print_pair
        mov si, txt_told
        call print
        mov bx, told_bases
        call print_pair
        call newline

        mov si, txt_errors
        call print
        mov dx, [es:errors]
        test dx, dx
        jnz .some
        mov si, txt_none
        call print
        jmp .errors_done
.some:
        mov bx, error_texts
        mov cx, ERR_COUNT
.error:
        shr dx, 1
        jnc .next_error
        mov si, [bx]
        call print
        mov si, txt_separator
        call print
.next_error:
        add bx, 2
        loop .error
.errors_done:
        call newline
.done:
        mov ax, 0x4C00
        int 0x21

; The two bytes at ES:BX in hex, a blank between.
print_pair:
        mov al, [es:bx]
        call print_byte
        mov al, ' '
        call putc
        mov al, [es:bx + 1]
        jmp print_byte

; EAX in decimal.
print_decimal:
        push bx
        push cx
        push edx
        mov ebx, 10
        xor cx, cx
.digit:
        xor edx, edx
        div ebx
        push dx
        inc cx
        test eax, eax
        jnz .digit
.out:
        pop ax
        add al, '0'
        call putc
        loop .out
        pop edx
        pop cx
        pop bx
        ret

%include "print.inc"

resident        dw 0
res_segment     dw 0
xms_entry       dd 0
opt_report      db 0
opt_no_pages    db 0
opt_move_pic    db 0
opt_no_ems_name db 0
mark_text       db 'VCPISRV1'
msg_installed   db 'VCPISRV: installed', 13, 10, '$'
msg_resident    db 'VCPISRV: already installed', 13, 10, '$'
msg_no_xms      db 'VCPISRV: needs XMS (for its pages and the A20 line)', 13, 10, '$'
txt_cpu         db 'cpu ', 0
txt_real        db 'real', 0
txt_v86         db 'v86', 0
txt_calls       db 'calls', 0
txt_de          db ' DE', 0
txt_back        db ' back=', 0
txt_pages       db 'pages held=', 0
txt_given       db ' given=', 0
txt_pool        db ' pool=', 0
txt_pic         db 'pic ', 0
txt_told        db ' told ', 0
txt_xms         db 'xms free=', 0
txt_errors      db 'errors ', 0
txt_none        db 'none', 0
txt_separator   db '; ', 0
error_texts     dw e1, e2, e3, e4, e5, e6, e7, e8, e9
e1              db 'DE0Ch with interrupts enabled', 0
e2              db 'DE0Ch before DE01h', 0
e3              db 'the GDT loaded lacks the descriptors DE01h wrote', 0
e4              db 'the page tables do not map the first megabyte as DE01h gave it', 0
e5              db 'the way back called with interrupts enabled', 0
e6              db 'DE05h of a page not given', 0
e7              db 'the protected-mode entry called for other than DE0Ch', 0
e8              db 'an unknown DEh function', 0
e9              db 'DE0Bh with interrupts enabled', 0
