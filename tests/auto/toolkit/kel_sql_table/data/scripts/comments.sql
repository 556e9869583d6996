-- Only comments: nothing runs.
/* not even
   this; */
