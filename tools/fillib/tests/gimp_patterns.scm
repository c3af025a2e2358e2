; GIMP batch check of installed patterns: (fl-report OUT REGEX) writes, for every
; pattern whose name matches REGEX, a line "PATTERN 'NAME' W H BPP" and then its rows
; as # (dark) and . (light), as GIMP itself loaded them.
(define (fl-row-text bytes w bpp y)
  (let loop ((x 0) (acc ""))
    (if (= x w)
        acc
        (loop (+ x 1)
              (string-append acc (if (< (vector-ref bytes (* bpp (+ x (* y w)))) 128) "#" "."))))))

(define (fl-report out regex)
  (let ((port (open-output-file out))
        (names (cadr (gimp-patterns-get-list regex))))
    (for-each
     (lambda (name)
       (let* ((px (gimp-pattern-get-pixels name))
              (w (list-ref px 0))
              (h (list-ref px 1))
              (bpp (list-ref px 2))
              (bytes (list-ref px 4)))
         (display (string-append "PATTERN '" name "' " (number->string w) " "
                                 (number->string h) " " (number->string bpp))
                  port)
         (newline port)
         (let loop ((y 0))
           (if (< y h)
               (begin
                 (display (fl-row-text bytes w bpp y) port)
                 (newline port)
                 (loop (+ y 1)))))))
     names)
    (close-output-port port)))
