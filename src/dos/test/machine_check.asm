; MACHECK.COM: prints what a program must leave as it found it, to compare before and
; after one: the video mode, the PIC masks, the PIT's channel 0 period (the largest
; count read over three BIOS ticks, in hex) and the 256 interrupt vectors.
;
; nasm -f bin -o MACHECK.COM machine_check.asm (in this folder, for print.inc)
bits 16
org 0x100

start:
        mov ah, 0x0F
        int 0x10
        push ax
        mov si, txt_mode
        call print
        pop ax
        call print_byte
        call newline

        mov si, txt_masks
        call print
        in al, 0x21
        call print_byte
        mov al, ' '
        call putc
        in al, 0xA1
        call print_byte
        call newline

        ; The PIT: latch and read channel 0 until the BIOS tick has moved three times.
        xor bp, bp                      ; the largest count
        push ds
        mov ax, 0x40
        mov es, ax
        pop ds
        mov cx, 3
        mov dx, [es:0x6C]
        mov di, 0                       ; iterations (a guard, in 65,536s)
        mov bx, 0
.sample:
        cli
        mov al, 0x00
        out 0x43, al
        in al, 0x40
        mov ah, al
        in al, 0x40
        xchg al, ah
        sti
        cmp ax, bp
        jbe .smaller
        mov bp, ax
.smaller:
        inc bx
        jnz .no_carry
        inc di
        cmp di, 64
        jae .sampled
.no_carry:
        cmp dx, [es:0x6C]
        je .sample
        mov dx, [es:0x6C]
        loop .sample
.sampled:
        mov si, txt_pit
        call print
        mov ax, bp
        xchg al, ah
        call print_byte
        mov al, ah
        call print_byte
        call newline

        ; The vector table.
        xor ax, ax
        mov es, ax
        xor bx, bx
.vector:
        mov si, txt_vector
        call print
        mov al, bl
        call print_byte
        mov al, ' '
        call putc
        push bx
        shl bx, 2
        mov ax, [es:bx + 2]
        push ax
        xchg al, ah
        call print_byte
        pop ax
        call print_byte
        mov al, ':'
        call putc
        mov ax, [es:bx]
        push ax
        xchg al, ah
        call print_byte
        pop ax
        call print_byte
        pop bx
        call newline
        inc bl
        jnz .vector

        mov ax, 0x4C00
        int 0x21

%include "print.inc"

txt_mode        db 'mode ', 0
txt_masks       db 'masks ', 0
txt_pit         db 'pit ', 0
txt_vector      db 'vector ', 0
