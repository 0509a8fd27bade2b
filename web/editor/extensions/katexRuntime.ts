// The formula library with its stylesheet: one chunk of its own, fetched
// with the first formula (see loadKatex).
import katex from 'katex'
import 'katex/dist/katex.min.css'

export default katex
