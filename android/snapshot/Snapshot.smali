# The device-side snapshot helper. Started by the desktop program with
#   env CLASSPATH=/data/local/tmp/corvane-accessibility-<hex>.dex app_process / com.corvane.accessibility.Snapshot
# it connects a UiAutomation of its own through the hidden platform classes (no installed app, no
# enabled accessibility service) and prints the active window's accessibility tree as XML in the
# shape "uiautomator dump" writes. Every failure prints one line on stderr and exits 1, with
# nothing on stdout, so the desktop side falls back to uiautomator.
#
# Written as Dalvik assembly because the build machine has no Android compiler; smali assembles it
# for API 23 (DEX format 035).

.class public final Lcom/corvane/accessibility/Snapshot;
.super Ljava/lang/Object;
.source "Snapshot.smali"

# Uptime (ms) after which the walk gives up.
.field private static deadline:J

# Nodes visited so far.
.field private static nodes:I


.method public static main([Ljava/lang/String;)V
    .registers 22

    # A process started by app_process may have no main looper yet.
    invoke-static {}, Landroid/os/Looper;->getMainLooper()Landroid/os/Looper;
    move-result-object v0
    if-nez v0, :have_main_looper
    invoke-static {}, Landroid/os/Looper;->prepareMainLooper()V
    :have_main_looper

    # The UiAutomation's callbacks run on this thread's looper.
    new-instance v1, Landroid/os/HandlerThread;
    const-string v2, "CorvaneAccessibility"
    invoke-direct {v1, v2}, Landroid/os/HandlerThread;-><init>(Ljava/lang/String;)V
    invoke-virtual {v1}, Landroid/os/HandlerThread;->start()V

    # v3: the UiAutomation once created (null until then).
    const/4 v3, 0x0

    :try_start
    const-string v4, "android.app.IUiAutomationConnection"
    invoke-static {v4}, Ljava/lang/Class;->forName(Ljava/lang/String;)Ljava/lang/Class;
    move-result-object v4
    const-string v5, "android.app.UiAutomationConnection"
    invoke-static {v5}, Ljava/lang/Class;->forName(Ljava/lang/String;)Ljava/lang/Class;
    move-result-object v5

    # connection = new UiAutomationConnection()
    const/4 v0, 0x0
    new-array v6, v0, [Ljava/lang/Class;
    invoke-virtual {v5, v6}, Ljava/lang/Class;->getConstructor([Ljava/lang/Class;)Ljava/lang/reflect/Constructor;
    move-result-object v6
    new-array v7, v0, [Ljava/lang/Object;
    invoke-virtual {v6, v7}, Ljava/lang/reflect/Constructor;->newInstance([Ljava/lang/Object;)Ljava/lang/Object;
    move-result-object v6

    # automation = new UiAutomation(thread looper, connection)
    const/4 v0, 0x2
    new-array v7, v0, [Ljava/lang/Class;
    const/4 v0, 0x0
    const-class v8, Landroid/os/Looper;
    aput-object v8, v7, v0
    const/4 v0, 0x1
    aput-object v4, v7, v0
    const-class v8, Landroid/app/UiAutomation;
    invoke-virtual {v8, v7}, Ljava/lang/Class;->getDeclaredConstructor([Ljava/lang/Class;)Ljava/lang/reflect/Constructor;
    move-result-object v7
    const/4 v0, 0x1
    invoke-virtual {v7, v0}, Ljava/lang/reflect/Constructor;->setAccessible(Z)V
    const/4 v0, 0x2
    new-array v8, v0, [Ljava/lang/Object;
    invoke-virtual {v1}, Landroid/os/HandlerThread;->getLooper()Landroid/os/Looper;
    move-result-object v2
    const/4 v0, 0x0
    aput-object v2, v8, v0
    const/4 v0, 0x1
    aput-object v6, v8, v0
    invoke-virtual {v7, v8}, Ljava/lang/reflect/Constructor;->newInstance([Ljava/lang/Object;)Ljava/lang/Object;
    move-result-object v3
    check-cast v3, Landroid/app/UiAutomation;

    # automation.connect(1)
    const-class v8, Landroid/app/UiAutomation;
    const-string v2, "connect"
    const/4 v0, 0x1
    new-array v7, v0, [Ljava/lang/Class;
    sget-object v5, Ljava/lang/Integer;->TYPE:Ljava/lang/Class;
    const/4 v0, 0x0
    aput-object v5, v7, v0
    invoke-virtual {v8, v2, v7}, Ljava/lang/Class;->getMethod(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;
    move-result-object v7
    const/4 v0, 0x1
    new-array v8, v0, [Ljava/lang/Object;
    invoke-static {v0}, Ljava/lang/Integer;->valueOf(I)Ljava/lang/Integer;
    move-result-object v5
    const/4 v0, 0x0
    aput-object v5, v8, v0
    invoke-virtual {v7, v3, v8}, Ljava/lang/reflect/Method;->invoke(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;

    # Report view ids (0x10); leave out views not important for accessibility (clear 0x2).
    invoke-virtual {v3}, Landroid/app/UiAutomation;->getServiceInfo()Landroid/accessibilityservice/AccessibilityServiceInfo;
    move-result-object v7
    iget v0, v7, Landroid/accessibilityservice/AccessibilityServiceInfo;->flags:I
    or-int/lit8 v0, v0, 0x10
    and-int/lit8 v0, v0, -0x3
    iput v0, v7, Landroid/accessibilityservice/AccessibilityServiceInfo;->flags:I
    invoke-virtual {v3, v7}, Landroid/app/UiAutomation;->setServiceInfo(Landroid/accessibilityservice/AccessibilityServiceInfo;)V

    # The root of the active window, waited for up to 2,000 ms in 100 ms polls.
    invoke-static {}, Landroid/os/SystemClock;->uptimeMillis()J
    move-result-wide v16
    const-wide/16 v18, 0x7d0
    add-long v16, v16, v18
    :poll_root
    invoke-virtual {v3}, Landroid/app/UiAutomation;->getRootInActiveWindow()Landroid/view/accessibility/AccessibilityNodeInfo;
    move-result-object v9
    if-nez v9, :have_root
    invoke-static {}, Landroid/os/SystemClock;->uptimeMillis()J
    move-result-wide v18
    cmp-long v0, v18, v16
    if-gez v0, :fail
    const-wide/16 v10, 0x64
    invoke-static {v10, v11}, Landroid/os/SystemClock;->sleep(J)V
    goto :poll_root

    :have_root
    new-instance v12, Ljava/io/StringWriter;
    invoke-direct {v12}, Ljava/io/StringWriter;-><init>()V
    invoke-static {}, Landroid/util/Xml;->newSerializer()Lorg/xmlpull/v1/XmlSerializer;
    move-result-object v13
    invoke-interface {v13, v12}, Lorg/xmlpull/v1/XmlSerializer;->setOutput(Ljava/io/Writer;)V
    const-string v14, "UTF-8"
    const/4 v0, 0x1
    invoke-static {v0}, Ljava/lang/Boolean;->valueOf(Z)Ljava/lang/Boolean;
    move-result-object v15
    invoke-interface {v13, v14, v15}, Lorg/xmlpull/v1/XmlSerializer;->startDocument(Ljava/lang/String;Ljava/lang/Boolean;)V
    const/4 v14, 0x0
    const-string v15, "hierarchy"
    invoke-interface {v13, v14, v15}, Lorg/xmlpull/v1/XmlSerializer;->startTag(Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    # The walk has 4,000 ms.
    invoke-static {}, Landroid/os/SystemClock;->uptimeMillis()J
    move-result-wide v16
    const-wide/16 v18, 0xfa0
    add-long v16, v16, v18
    sput-wide v16, Lcom/corvane/accessibility/Snapshot;->deadline:J
    const/4 v0, 0x0
    invoke-static {v9, v13, v0}, Lcom/corvane/accessibility/Snapshot;->visit(Landroid/view/accessibility/AccessibilityNodeInfo;Lorg/xmlpull/v1/XmlSerializer;I)V
    invoke-virtual {v9}, Landroid/view/accessibility/AccessibilityNodeInfo;->recycle()V

    invoke-interface {v13, v14, v15}, Lorg/xmlpull/v1/XmlSerializer;->endTag(Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;
    invoke-interface {v13}, Lorg/xmlpull/v1/XmlSerializer;->endDocument()V
    invoke-virtual {v12}, Ljava/io/StringWriter;->toString()Ljava/lang/String;
    move-result-object v14

    # At most 2,097,152 UTF-16 units, the desktop side's limit too.
    invoke-virtual {v14}, Ljava/lang/String;->length()I
    move-result v0
    const/high16 v2, 0x200000
    if-gt v0, v2, :fail

    sget-object v15, Ljava/lang/System;->out:Ljava/io/PrintStream;
    invoke-virtual {v15, v14}, Ljava/io/PrintStream;->print(Ljava/lang/String;)V
    invoke-virtual {v15}, Ljava/io/PrintStream;->flush()V
    goto :succeeded

    :fail
    new-instance v0, Ljava/lang/IllegalStateException;
    invoke-direct {v0}, Ljava/lang/IllegalStateException;-><init>()V
    throw v0
    :try_end
    .catchall {:try_start .. :try_end} :failed

    :succeeded
    invoke-static {v3}, Lcom/corvane/accessibility/Snapshot;->disconnect(Ljava/lang/Object;)V
    invoke-virtual {v1}, Landroid/os/HandlerThread;->quitSafely()Z
    const/4 v0, 0x0
    invoke-static {v0}, Ljava/lang/System;->exit(I)V
    return-void

    :failed
    move-exception v0
    sget-object v15, Ljava/lang/System;->err:Ljava/io/PrintStream;
    const-string v14, "Corvane accessibility capture unavailable"
    invoke-virtual {v15, v14}, Ljava/io/PrintStream;->println(Ljava/lang/String;)V
    invoke-virtual {v15}, Ljava/io/PrintStream;->flush()V
    if-eqz v3, :not_created
    invoke-static {v3}, Lcom/corvane/accessibility/Snapshot;->disconnect(Ljava/lang/Object;)V
    :not_created
    invoke-virtual {v1}, Landroid/os/HandlerThread;->quitSafely()Z
    const/4 v0, 0x1
    invoke-static {v0}, Ljava/lang/System;->exit(I)V
    return-void
.end method


# Writes one node and its visible children. Throws past 20,000 nodes, a depth above 128 or the
# deadline, which ends the whole snapshot on the failure path.
.method private static visit(Landroid/view/accessibility/AccessibilityNodeInfo;Lorg/xmlpull/v1/XmlSerializer;I)V
    .registers 12

    sget v0, Lcom/corvane/accessibility/Snapshot;->nodes:I
    add-int/lit8 v0, v0, 0x1
    sput v0, Lcom/corvane/accessibility/Snapshot;->nodes:I
    const/16 v1, 0x4e20
    if-gt v0, v1, :abort
    const/16 v1, 0x80
    if-gt p2, v1, :abort
    invoke-static {}, Landroid/os/SystemClock;->uptimeMillis()J
    move-result-wide v2
    sget-wide v4, Lcom/corvane/accessibility/Snapshot;->deadline:J
    cmp-long v1, v2, v4
    if-gtz v1, :abort

    const/4 v1, 0x0
    const-string v2, "node"
    invoke-interface {p1, v1, v2}, Lorg/xmlpull/v1/XmlSerializer;->startTag(Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->getText()Ljava/lang/CharSequence;
    move-result-object v2
    invoke-static {v2}, Lcom/corvane/accessibility/Snapshot;->clean(Ljava/lang/CharSequence;)Ljava/lang/String;
    move-result-object v2
    const-string v3, "text"
    invoke-interface {p1, v1, v3, v2}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->getContentDescription()Ljava/lang/CharSequence;
    move-result-object v2
    invoke-static {v2}, Lcom/corvane/accessibility/Snapshot;->clean(Ljava/lang/CharSequence;)Ljava/lang/String;
    move-result-object v2
    const-string v3, "content-desc"
    invoke-interface {p1, v1, v3, v2}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->getClassName()Ljava/lang/CharSequence;
    move-result-object v2
    invoke-static {v2}, Lcom/corvane/accessibility/Snapshot;->clean(Ljava/lang/CharSequence;)Ljava/lang/String;
    move-result-object v2
    const-string v3, "class"
    invoke-interface {p1, v1, v3, v2}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->isEnabled()Z
    move-result v2
    invoke-static {v2}, Ljava/lang/String;->valueOf(Z)Ljava/lang/String;
    move-result-object v2
    const-string v3, "enabled"
    invoke-interface {p1, v1, v3, v2}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->isClickable()Z
    move-result v2
    invoke-static {v2}, Ljava/lang/String;->valueOf(Z)Ljava/lang/String;
    move-result-object v2
    const-string v3, "clickable"
    invoke-interface {p1, v1, v3, v2}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    # bounds = "[left,top][right,bottom]"
    new-instance v2, Landroid/graphics/Rect;
    invoke-direct {v2}, Landroid/graphics/Rect;-><init>()V
    invoke-virtual {p0, v2}, Landroid/view/accessibility/AccessibilityNodeInfo;->getBoundsInScreen(Landroid/graphics/Rect;)V
    new-instance v3, Ljava/lang/StringBuilder;
    invoke-direct {v3}, Ljava/lang/StringBuilder;-><init>()V
    const-string v4, "["
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    iget v4, v2, Landroid/graphics/Rect;->left:I
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(I)Ljava/lang/StringBuilder;
    const-string v4, ","
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    iget v4, v2, Landroid/graphics/Rect;->top:I
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(I)Ljava/lang/StringBuilder;
    const-string v4, "]["
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    iget v4, v2, Landroid/graphics/Rect;->right:I
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(I)Ljava/lang/StringBuilder;
    const-string v4, ","
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    iget v4, v2, Landroid/graphics/Rect;->bottom:I
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(I)Ljava/lang/StringBuilder;
    const-string v4, "]"
    invoke-virtual {v3, v4}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    invoke-virtual {v3}, Ljava/lang/StringBuilder;->toString()Ljava/lang/String;
    move-result-object v3
    const-string v4, "bounds"
    invoke-interface {p1, v1, v4, v3}, Lorg/xmlpull/v1/XmlSerializer;->attribute(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;

    # Only visible children are walked; each is recycled, also when its walk throws.
    invoke-virtual {p0}, Landroid/view/accessibility/AccessibilityNodeInfo;->getChildCount()I
    move-result v5
    const/4 v6, 0x0
    :next_child
    if-ge v6, v5, :children_done
    invoke-virtual {p0, v6}, Landroid/view/accessibility/AccessibilityNodeInfo;->getChild(I)Landroid/view/accessibility/AccessibilityNodeInfo;
    move-result-object v7
    if-eqz v7, :child_skipped
    :child_try_start
    invoke-virtual {v7}, Landroid/view/accessibility/AccessibilityNodeInfo;->isVisibleToUser()Z
    move-result v8
    if-eqz v8, :child_visited
    add-int/lit8 v8, p2, 0x1
    invoke-static {v7, p1, v8}, Lcom/corvane/accessibility/Snapshot;->visit(Landroid/view/accessibility/AccessibilityNodeInfo;Lorg/xmlpull/v1/XmlSerializer;I)V
    :child_try_end
    .catchall {:child_try_start .. :child_try_end} :child_threw
    :child_visited
    invoke-virtual {v7}, Landroid/view/accessibility/AccessibilityNodeInfo;->recycle()V
    :child_skipped
    add-int/lit8 v6, v6, 0x1
    goto :next_child

    :child_threw
    move-exception v8
    invoke-virtual {v7}, Landroid/view/accessibility/AccessibilityNodeInfo;->recycle()V
    throw v8

    :children_done
    const/4 v1, 0x0
    const-string v2, "node"
    invoke-interface {p1, v1, v2}, Lorg/xmlpull/v1/XmlSerializer;->endTag(Ljava/lang/String;Ljava/lang/String;)Lorg/xmlpull/v1/XmlSerializer;
    return-void

    :abort
    new-instance v0, Ljava/lang/IllegalStateException;
    invoke-direct {v0}, Ljava/lang/IllegalStateException;-><init>()V
    throw v0
.end method


# The text with only the characters XML 1.0 allows, cut before it would pass 4,096 UTF-16 units;
# null gives the empty text.
.method private static clean(Ljava/lang/CharSequence;)Ljava/lang/String;
    .registers 7

    if-nez p0, :present
    const-string v0, ""
    return-object v0

    :present
    invoke-interface {p0}, Ljava/lang/CharSequence;->toString()Ljava/lang/String;
    move-result-object v0
    invoke-virtual {v0}, Ljava/lang/String;->length()I
    move-result v1
    new-instance v2, Ljava/lang/StringBuilder;
    invoke-direct {v2}, Ljava/lang/StringBuilder;-><init>()V
    const/4 v3, 0x0

    :next_code_point
    if-ge v3, v1, :done
    invoke-virtual {v2}, Ljava/lang/StringBuilder;->length()I
    move-result v4
    const/16 v5, 0x1000
    if-ge v4, v5, :done
    invoke-virtual {v0, v3}, Ljava/lang/String;->codePointAt(I)I
    move-result v4
    invoke-static {v4}, Ljava/lang/Character;->charCount(I)I
    move-result v5
    add-int/2addr v3, v5

    const/16 v5, 0x9
    if-eq v4, v5, :keep
    const/16 v5, 0xa
    if-eq v4, v5, :keep
    const/16 v5, 0xd
    if-eq v4, v5, :keep
    const/16 v5, 0x20
    if-lt v4, v5, :next_code_point
    const v5, 0xd7ff
    if-le v4, v5, :keep
    const v5, 0xe000
    if-lt v4, v5, :next_code_point
    const v5, 0xfffd
    if-le v4, v5, :keep
    const/high16 v5, 0x10000
    if-lt v4, v5, :next_code_point
    const v5, 0x10ffff
    if-le v4, v5, :keep
    goto :next_code_point

    :keep
    invoke-virtual {v2, v4}, Ljava/lang/StringBuilder;->appendCodePoint(I)Ljava/lang/StringBuilder;
    goto :next_code_point

    :done
    invoke-virtual {v2}, Ljava/lang/StringBuilder;->toString()Ljava/lang/String;
    move-result-object v0
    return-object v0
.end method


# automation.disconnect() by reflection; any failure is ignored.
.method private static disconnect(Ljava/lang/Object;)V
    .registers 5

    :try_start
    const-class v0, Landroid/app/UiAutomation;
    const-string v1, "disconnect"
    const/4 v2, 0x0
    new-array v3, v2, [Ljava/lang/Class;
    invoke-virtual {v0, v1, v3}, Ljava/lang/Class;->getMethod(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;
    move-result-object v0
    new-array v3, v2, [Ljava/lang/Object;
    invoke-virtual {v0, p0, v3}, Ljava/lang/reflect/Method;->invoke(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;
    :try_end
    .catchall {:try_start .. :try_end} :ignored
    return-void

    :ignored
    move-exception v0
    return-void
.end method
