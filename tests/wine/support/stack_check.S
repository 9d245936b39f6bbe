# int CallCheckingStack(FARPROC fn, const DWORD* args, int count, int* stackDelta)
# cdecl. Saves ESP in EBX (callee-saved), pushes count arguments right to
# left, calls fn and stores ESP after the call minus the saved ESP.
        .text
        .globl _CallCheckingStack
_CallCheckingStack:
        pushl %ebp
        movl %esp, %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 12(%ebp), %esi        # args
        movl 16(%ebp), %ecx        # count
        movl %esp, %ebx            # ESP before the pushes
1:      testl %ecx, %ecx
        jz 2f
        decl %ecx
        pushl (%esi,%ecx,4)
        jmp 1b
2:      call *8(%ebp)
        movl %esp, %ecx
        subl %ebx, %ecx            # 0 when the callee removed its arguments
        movl 20(%ebp), %edx
        movl %ecx, (%edx)
        movl %ebx, %esp            # restore whatever the callee did
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        ret
